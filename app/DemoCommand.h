#pragma once
// `roofshot demo navigation|routines`: small scenes that walk through the navigation framework
// (panels, queued and stacked popups, overlays) and the keyed routines (keys, replacement, stops,
// delayed actions). In a window each tap runs the next step and the scene stays until closed;
// headless the steps follow a fixed timeline. Each step and each event the libraries report is a
// trace line "<game seconds> <what>": printed headless, shown on screen in the window.
#include <filesystem>
#include <iosfwd>
#include <string>

namespace Roofshot::App {

struct DemoOptions {
    bool headless = false;
    double frameTimeMs = 1000.0 / 60.0;
    std::filesystem::path assetsDir; // empty: found next to the binary or in the source tree
};

// The exit code: 0 done, 1 no window could be opened, 2 unknown demo or content error.
int RunDemo(const std::string& name, const DemoOptions& options, std::ostream& out, std::ostream& err);

} // namespace Roofshot::App
