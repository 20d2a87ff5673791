// Windows on the wall clock, with SDL's off-screen driver standing in for a display (the same
// window, context, swap and pacing code as under X): the demos and showcases show their first
// frame promptly and end on Ctrl-C, and every window is held to the display's rate although this
// driver's swap never waits for one.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ChildProcess.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

using TestSupport::ChildProcess;

namespace {

// The most frames a second a 60 Hz display's window may show (60 and what timers round).
constexpr double MostFramesASecond = 66.0;

void UseOffscreenDisplay() {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
}

// The next line starting with `prefix`, within maxMs (a deadline against a stuck child).
std::optional<std::string> LineStarting(ChildProcess& child, const std::string& prefix, int maxMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    while (std::chrono::steady_clock::now() < until) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        std::optional<std::string> line = child.ReadLine(static_cast<int>(std::max<int64_t>(1, left.count())));
        if (!line) return std::nullopt;
        if (line->rfind(prefix, 0) == 0) return line;
    }
    return std::nullopt;
}

} // namespace

TEST(WindowProgramTest, EachWindowedDemoShowsItsFirstFrameSoonKeepsTheRateAndEndsOnCtrlC) {
    UseOffscreenDisplay();
    const std::vector<std::vector<std::string>> commands = {{"demo", "navigation"}, {"demo", "routines"}, {"showcase", "hats"}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0] + " " + command[1]);
        std::vector<std::string> args = {ROOFSHOT_BINARY};
        args.insert(args.end(), command.begin(), command.end());
        ChildProcess child(args, ChildProcess::Read::Stdout);
        ASSERT_TRUE(child.Started());
        // Loading the scene takes a fraction of a second; a window that never shows a frame says nothing.
        const std::optional<std::string> first = LineStarting(child, "shown: the first frame after ", 20000);
        ASSERT_TRUE(first) << "no frame shown";
        double firstAfter = 99;
        ASSERT_EQ(std::sscanf(first->c_str(), "shown: the first frame after %lf s", &firstAfter), 1) << *first;
        EXPECT_LT(firstAfter, 3.0) << *first;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // frames on the wall clock
        child.Signal(SIGINT);
        const std::optional<std::string> summary = LineStarting(child, "shown: ", 10000);
        ASSERT_TRUE(summary) << "no end after Ctrl-C";
        long long frames = 0;
        double seconds = 0, rate = 0;
        ASSERT_EQ(std::sscanf(summary->c_str(), "shown: %lld frames in %lf s, %lf a second", &frames, &seconds, &rate), 3) << *summary;
        EXPECT_GE(frames, 10) << *summary;
        EXPECT_LE(rate, MostFramesASecond) << *summary;
        int code = -1;
        for (int i = 0; i < 100 && !child.Exited(&code); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(code, 0) << "still running, or ended by the signal, 5 s after Ctrl-C";
    }
}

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
