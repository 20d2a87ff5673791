// Windows on the wall clock, with SDL's off-screen driver standing in for a display (the same
// window, context, swap and pacing code as under X): a window is held to the display's rate
// although this driver's swap never waits for one.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace {

// The most frames a second a 60 Hz display's window may show (60 and what timers round).
constexpr double MostFramesASecond = 66.0;

void UseOffscreenDisplay() {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
}

} // namespace

TEST(WindowProgramTest, AGameInAWindowIsHeldToTheDisplaysRate) {
    UseOffscreenDisplay();
    TestSupport::TempDir dir{"roofshot-window-rate"};
    const auto report = dir.Path() / "r.json";
    // A small screen: the frames themselves take little of the period.
    const auto run = TestSupport::RunProgram("--autoplay --max-seconds 2 --resolution 180x320 --data-dir " + TestSupport::Quote(dir.Path() / "data") +
                                             " --report " + TestSupport::Quote(report));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::ifstream in(report);
    const auto json = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(json.is_object()) << run.output;
    const double frames = json["frames"], seconds = json["game_seconds"];
    ASSERT_GT(seconds, 1.5) << json.dump();
    EXPECT_LE(frames / seconds, MostFramesASecond) << json.dump();
    EXPECT_GE(frames, 10) << json.dump();
}
