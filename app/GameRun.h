#pragma once
// One run of the game: the main scene on the engine, headless on a virtual clock (tests, demos,
// benchmarks) or — once a window exists — on the wall clock, until a stop condition holds.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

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
};

// The exit code: 0 done, 1 runtime error, 2 content error. Messages go to err.
int RunGame(const RunOptions& options, std::ostream& out, std::ostream& err);

// The assets folder: the given one, else "assets" next to the binary, else the source tree's.
std::filesystem::path FindAssets(const std::filesystem::path& given);

// Asks a running game to end cleanly (from a signal handler: only sets a flag).
void RequestStop();

} // namespace Roofshot::App
