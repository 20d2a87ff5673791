// The run's parts on their own: the clocks a run steps by and the record as a frame sink.
#include <gtest/gtest.h>

#include <string>

#include "FrameClock.h"
#include "RecordSink.h"
#include "Replay.h"
#include "platform/core/Screen.h"
#include "support/TempDir.h"

namespace {

using namespace Roofshot::App;

// Ended() is asked with a count of frames. With three recorded frames, Ended(2) must still give
// nothing and Ended(3) must give the reason, so an off-by-one in either direction fails.
TEST(FrameClockTest, AReplayEndsWhereItsRecordEndsWithItsReasonAndTheOtherClocksNever) {
    struct Case {
        std::string recordedEnd;
        std::string reason;
    };
    for (const Case& c : {Case{"", "quit"}, Case{"games", "games"}, Case{"max-seconds", "max-seconds"}}) {
        Replay replay;
        // The frames stay default-built because only their number matters here.
        replay.frames.resize(3);
        replay.exitReason = c.recordedEnd;
        const auto clock = ReplayClock(replay, 0);
        EXPECT_TRUE(clock->Virtual());
        EXPECT_EQ(clock->Ended(2), std::nullopt) << c.recordedEnd;
        EXPECT_EQ(clock->Ended(3), c.reason) << c.recordedEnd;
    }
    const auto fixed = FixedStepClock(1.0f / 60.0f, 0);
    const auto wallStep = WallStepClock(std::chrono::steady_clock::now());
    const auto wall = EngineWallClock(1.0f / 60.0f);
    EXPECT_TRUE(fixed->Virtual());
    EXPECT_TRUE(wallStep->Virtual()); // its replay steps the same times
    EXPECT_FALSE(wall->Virtual());
    // Raw pointers let one loop cover all three clocks, while the variables above keep ownership.
    for (const FrameClock* clock : {fixed.get(), wallStep.get(), wall.get()}) EXPECT_EQ(clock->Ended(1000000), std::nullopt);
}

class RecordSinkTest : public ::testing::Test {
protected:
    // Returns a value, so it can't use ASSERT. A failed open is reported here but still returns a
    // null sink, which each test must check before using it.
    std::unique_ptr<RecordSink> Open() {
        ReplayHeader header;
        header.width = Platform::Screen::width();
        header.height = Platform::Screen::height();
        std::string error;
        auto sink = RecordSink::Open(file, header, error);
        EXPECT_TRUE(sink) << error;
        return sink;
    }
    // On a failed load the test is already marked failed, and the empty Replay spares the caller
    // from reading an empty optional.
    Replay Load() {
        std::string error;
        std::optional<Replay> replay = Replay::Load(file, error);
        EXPECT_TRUE(replay) << error;
        return replay.value_or(Replay{});
    }
    static FrameInfo Frame(int64_t frame, float dt) {
        FrameInfo info;
        info.frame = frame;
        info.dt = dt;
        // Doubling makes the two times distinguishable: a record that took this field would hold
        // 0.04 for the first frame instead of 0.02.
        info.unscaledDelta = dt * 2; // the record keeps the time the engine was stepped by
        return info;
    }

    // Must stay declared before file, whose initializer calls dir.Path().
    TestSupport::TempDir dir{"roofshot-record-sink"};
    std::filesystem::path file = dir.Path() / "run.jsonl";
};

TEST_F(RecordSinkTest, FocusAndPauseChangesGoIntoTheNextFrameOnlyAndTheEndLineNamesTheReason) {
    auto sink = Open();
    ASSERT_TRUE(sink);
    sink->FocusChanged(false);
    sink->PauseChanged(true);
    // Both changes precede frame 1, so frame 2 shows whether the sink clears them once written.
    for (const auto& [frame, dt] : {std::pair{1, 0.02f}, {2, 0.0175f}}) {
        const auto written = sink->AfterFrame(Frame(frame, dt));
        ASSERT_TRUE(written) << written.Error();
    }
    sink->PauseChanged(false);
    const auto third = sink->AfterFrame(Frame(3, 0.016f));
    ASSERT_TRUE(third) << third.Error();
    PlayEnd end;
    end.played = true;
    end.reason = "games";
    end.frames = 3;
    const auto ended = sink->EndPlay(end);
    ASSERT_TRUE(ended) << ended.Error();

    // The sink is still open here, so its lines must have reached the file by the time EndPlay()
    // returns.
    const Replay replay = Load();
    ASSERT_EQ(replay.frames.size(), 3u);
    EXPECT_EQ(replay.frames[0].focus, false);
    EXPECT_EQ(replay.frames[0].pause, true);
    // nullopt means no change in that frame, which is distinct from a recorded false, as in frame
    // 3's pause.
    EXPECT_EQ(replay.frames[1].focus, std::nullopt);
    EXPECT_EQ(replay.frames[1].pause, std::nullopt);
    EXPECT_EQ(replay.frames[2].focus, std::nullopt);
    EXPECT_EQ(replay.frames[2].pause, false);
    EXPECT_FLOAT_EQ(replay.frames[0].dt, 0.02f);
    EXPECT_FLOAT_EQ(replay.frames[1].dt, 0.0175f);
    EXPECT_EQ(replay.frames[2].frame, 3);
    EXPECT_EQ(replay.exitReason, "games");
}

TEST_F(RecordSinkTest, ARunThatNeverPlayedLeavesItsRecordWithoutAnEndLine) {
    auto sink = Open();
    ASSERT_TRUE(sink);
    // No frame was written and the end is a default one, yet EndPlay() must succeed and the record
    // must still load.
    const auto ended = sink->EndPlay(PlayEnd{});
    EXPECT_TRUE(ended) << ended.Error();
    const Replay replay = Load();
    EXPECT_TRUE(replay.frames.empty());
    EXPECT_EQ(replay.exitReason, "");
}

} // namespace
