// The frame cap that holds a window to its display's rate, on made-up times: where the swap waits
// for the display it adds nothing; where it returns at once the frames are held to the period.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "Pacer.h"

using Roofshot::App::FrameCap;
using Clock = FrameCap::Clock;

TEST(FrameCapTest, HoldsTheRateOnlyWhereTheSwapDoesNot) {
    struct Case {
        const char* what;
        double busyMs; // a frame's own time, swap included
        bool vsync;
        double lowestRate, highestRate; // frames a second, once settled
        bool waits;                     // the cap added waits once settled
    };
    const std::vector<Case> cases = {
        {"the swap waits for the display", 1000.0 / 60.0, true, 59.9, 60.1, false},
        {"the swap waits for a slower display", 1000.0 / 50.0, true, 49.9, 50.1, false},
        {"vsync is asked for and the swap ignores it", 2.0, true, 59.9, 60.1, true},
        {"no vsync", 2.0, false, 59.9, 60.1, true},
        {"frames slower than the display: no waits, no catching up", 25.0, false, 39.9, 40.1, false},
    };
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameCap cap;
        const auto busy = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(c.busyMs));
        Clock::time_point started{std::chrono::seconds(100)}, settledAt;
        bool waited = false;
        constexpr int Frames = 300, Settled = 100;
        for (int frame = 0; frame < Frames; ++frame) {
            const Clock::time_point shown = started + busy;
            started = cap.Next(shown, period, c.vsync);
            ASSERT_GE(started, shown);
            if (frame == Settled) settledAt = started;
            if (frame > Settled) waited = waited || started > shown;
        }
        const double rate = (Frames - 1 - Settled) / std::chrono::duration<double>(started - settledAt).count();
        EXPECT_GE(rate, c.lowestRate);
        EXPECT_LE(rate, c.highestRate);
        EXPECT_EQ(waited, c.waits);
    }
}

TEST(FrameCapTest, ADisplayRateItCannotTrustIsSixty) {
    const std::vector<std::pair<int, int>> cases = {{0, 60}, {-1, 60}, {1, 60}, {60, 60}, {144, 144}, {50, 50}, {100000, 60}};
    for (const auto& [reported, used] : cases) EXPECT_EQ(FrameCap::DisplayRate(reported), used) << reported;
}
