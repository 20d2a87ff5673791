#pragma once
// The outputs of a run (the sound, the record, the video, screenshots, the frame pacing) are
// frame sinks: each is attached once at start and is then told about every frame in the same
// order, so the run's frame has no case for any of them. A new output is a new sink.
//
// Within a frame the run asks every sink whether it wants the frame's picture (a headless run
// draws only then), runs the frame on its clock, and then calls AfterFrame while the picture can
// still be read back, and AfterShown once the frame is on the screen.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/Result.h"

namespace Roofshot::App {

struct FrameInfo {
    int64_t frame = 0;        // the engine's frame number, from 1
    float dt = 0;             // the frame's time from the run's clock (before the frame: what it will step by)
    float unscaledDelta = 0;  // the engine's unscaled frame time, as it ran
    bool drawn = false;       // the renderer drew this frame: its picture is in the window's framebuffer
};

// How play ended, once it has.
struct PlayEnd {
    bool played = false;    // the engine was up (the run got past its start)
    std::string reason;     // the report's "exit"
    int64_t frames = 0;     // frames run
};

class FrameSink {
public:
    virtual ~FrameSink() = default;

    // The engine is up and its scene loaded; no frame has run yet.
    virtual void EngineStarted() {}
    // A focus or pause change the run applied; it holds from the next frame on.
    virtual void FocusChanged(bool focused) { (void)focused; }
    virtual void PauseChanged(bool paused) { (void)paused; }
    // Before the frame runs: true when this sink needs the frame's picture.
    virtual bool WantsPicture(const FrameInfo& frame) const {
        (void)frame;
        return false;
    }
    // The frame has run and its picture is still readable; a failure ends the run with its
    // message (exit code 1).
    virtual Platform::Result<void> AfterFrame(const FrameInfo& frame) = 0;
    // The frame is on the screen (or would be: headless runs show nothing).
    virtual void AfterShown(const FrameInfo& frame) { (void)frame; }
    // The last frame has run; the engine is still up (when it ever was). A failure says why what
    // the sink wrote is incomplete.
    virtual Platform::Result<void> EndPlay(const PlayEnd& end) {
        (void)end;
        return {};
    }
    // After the engine has shut down: what the sink adds to the run's report.
    virtual void Report(nlohmann::json& report) const { (void)report; }
    // After the report, the last of the output; a failure says why it could not be finished.
    virtual Platform::Result<void> Finish() { return {}; }
};

} // namespace Roofshot::App
