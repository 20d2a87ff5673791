#pragma once
// Recorded runs (--record, --replay): everything that makes a run, so that a headless replay on
// any machine reaches the same outcome, score and frame count. One JSON object a line:
//
//   {"format":"roofshot-replay","format_version":1,"game_version":"0.1","seed":1,"width":720,
//    "height":1280,"windowed":true,"prefs":[{"key":"PlayerLevel","type":"int","value":"3"}]}
//   {"f":1,"dt":0.016666668}
//   {"f":2,"dt":0.017,"p":[["down",360.0,640.0,0]]}      pointer events latched in that frame
//   {"f":3,"dt":0.016,"focus":false,"pause":true}         lifecycle changes applied before it
//   {"f":4,"dt":0.016,"back":true,"size":[800,1280]}      a back press latched in it; the screen
//                                                         size it ran at, when that changed
//   {"f":5,"dt":0.016,"dev":1}                            developer key (F1) presses latched in it
//   {"end":"games","frames":2478}                         missing when the run crashed
//
// Pointer positions are screen points (bottom-left origin), as the engine latched them; dt is the
// frame's unscaled time in seconds. The same file is what a player attaches to a bug report.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/input/Input.h"
#include "platform/os/Preferences.h"

namespace Roofshot::App {

constexpr int ReplayFormatVersion = 1;

struct ReplayHeader {
    std::string gameVersion;
    uint64_t seed = 1;
    int width = 720;
    int height = 1280;
    bool windowed = false;
    std::vector<Platform::PrefEntry> prefs; // the preferences the run started from
};

struct ReplayFrame {
    int64_t frame = 0;
    float dt = 0;
    std::vector<Platform::PointerEvent> pointer;
    std::optional<bool> focus; // set before the frame ran
    std::optional<bool> pause;
    bool back = false;                       // the back button was latched in this frame
    std::optional<std::pair<int, int>> size; // the window was resized before this frame
    int developerKey = 0;                    // developer key presses raised in this frame
};

struct Replay {
    ReplayHeader header;
    std::vector<ReplayFrame> frames;
    std::string exitReason; // empty: the record stops without an end line

    // A clear error ("FILE:LINE: problem") for an unreadable or malformed file.
    static std::optional<Replay> Load(const std::filesystem::path& file, std::string& error);
    static std::optional<Replay> Parse(const std::string& text, const std::string& sourceName, std::string& error);
};

// Writes a record as the run goes; lines are flushed every few frames and at the end, so a run
// that crashes leaves all but its last moments.
class ReplayWriter {
public:
    static std::unique_ptr<ReplayWriter> Open(const std::filesystem::path& file, const ReplayHeader& header, std::string& error);

    bool Frame(const ReplayFrame& frame);
    bool End(const std::string& exitReason, int64_t frames);

private:
    std::ofstream _out;
    int _unflushed = 0;
};

} // namespace Roofshot::App
