#pragma once
// The quality setting in force (from the live tuning), as a frame sink: after each frame the
// window takes its render scale and, in a window, its vsync, and the frame rate is kept by
// sleeping until the next frame is due. Headless runs keep their fixed frame time; in a browser
// the page paces its animation frames and nothing may sleep on its thread.
#include <chrono>

#include "FrameSink.h"

namespace Render {
class GlWindow;
}

namespace Roofshot::App {

class Pacer final : public FrameSink {
public:
    Pacer(Render::GlWindow& window, bool windowed) : _window(window), _windowed(windowed) {}

    bool AfterFrame(const FrameInfo&, std::string&) override { return true; }
    void AfterShown(const FrameInfo& frame) override;

private:
    Render::GlWindow& _window;
    bool _windowed;
    std::chrono::steady_clock::time_point _nextFrameAt; // the paced loop's next frame
};

} // namespace Roofshot::App
