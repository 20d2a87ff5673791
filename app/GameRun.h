#pragma once
// One run of the game: the main scene on the engine, headless on a virtual clock (tests, demos,
// benchmarks) or in a window on the wall clock, until a stop condition holds. Headless runs
// create no GL context at all unless they are asked for screenshots.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>

#include "ServiceSetup.h"

namespace Roofshot::App {

struct RunOptions {
    bool headless = false;
    uint64_t seed = 1;
    double frameTimeMs = 1000.0 / 60.0;
    std::filesystem::path dataDir;   // empty: the default data directory
    std::filesystem::path assetsDir; // empty: found next to the binary or in the source tree
    std::optional<double> maxSeconds; // game seconds
    std::filesystem::path reportFile; // empty: no report
    bool debugLog = false;
    int width = 720;  // screen size (--resolution)
    int height = 1280;
    std::filesystem::path screenshotDir; // PNG frames go here when screenshotEvery > 0
    int screenshotEvery = 0;             // frames between pictures; 0: none
    bool autoplay = false;               // the built-in player plays (--autoplay)
    std::filesystem::path inputScript;   // pointer events from this file (--input-script)
    std::optional<int> games;            // quit after this many finished games (--games)
    std::filesystem::path audioOut;      // the run's sound mix as a WAV file (--audio-out)
    ServiceOptions service;              // --config, --network, --simulate-platform, --advertising-id
    std::filesystem::path recordFile;    // --record: everything needed to replay the run
    std::filesystem::path replayFile;    // --replay: plays a record back headless
    std::filesystem::path videoFile;     // --video: H.264 MP4 of the frames
    int videoFps = 30;                   // --video-fps
    bool showTouches = false;            // --show-touches: finger marker and trail on top
};

// The exit code: 0 done, 1 runtime error, 2 content error. Messages go to err.
int RunGame(const RunOptions& options, std::ostream& out, std::ostream& err);

// The assets folder: the given one, else "assets" next to the binary, else the source tree's.
std::filesystem::path FindAssets(const std::filesystem::path& given);

// "720x1280" as a size; nothing for anything else (each side 1..8192).
std::optional<std::pair<int, int>> ParseResolution(const std::string& text);

// What runs where no window can be shown: the same options, headless, autoplayed, with pictures
// in "shots" every second and, unless a limit was given, for 3 games (at most 600 game seconds).
RunOptions HeadlessDemo(RunOptions options);

// In a browser, tells the page that the program has ended with this exit code (RunGame does so
// itself once its last frame has run); nothing elsewhere.
void TellPageRunEnded(int code);

// Asks a running game, demo or showcase to end cleanly (from a signal handler: only sets a flag).
void RequestStop();
// Whether that was asked for.
bool StopRequested();

} // namespace Roofshot::App
