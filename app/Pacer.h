#pragma once
// The quality setting in force (from the live tuning), as a frame sink: after each frame the
// window takes its render scale and, in a window, its vsync, and the frame rate is kept by
// sleeping until the next frame is due. Without a frame rate of the setting a window is held to
// its display's rate: by vsync where the driver honours it, else by sleeping (X servers without a
// display, such as Xvfb, and software GL return from a swap at once). Headless runs keep their
// fixed frame time; in a browser the page paces its animation frames and nothing may sleep on
// its thread.
#include <chrono>

#include "FrameSink.h"

namespace Render {
class GlWindow;
}

namespace Roofshot::App {

// When the next frame may start, from the times the frames were shown. It takes the times as
// given, so that it is the same for a test as for the wall clock.
class FrameCap {
public:
    using Clock = std::chrono::steady_clock;

    // Frame rates a display reports are trusted from here to here; others (0: unknown) are 60.
    static int DisplayRate(int reported) { return reported >= 24 && reported <= 500 ? reported : 60; }

    // The frame is shown at `now`; the frames are to be `period` apart. With `vsync` the swap is
    // expected to have waited for the display: while the frames keep taking about the period by
    // themselves nothing more is waited for, and once they come much faster (the swap did not
    // wait) they are held to the period. Answers when the next frame may start (`now` or later).
    Clock::time_point Next(Clock::time_point now, Clock::duration period, bool vsync);

private:
    Clock::time_point _nextFrameAt; // when the held frames' last one was due; none while vsync holds
    Clock::time_point _started;     // when the last frame started (the last answer)
    double _busy = -1;              // the frames' own time without the waits, averaged (s; < 0: none yet)
};

class Pacer final : public FrameSink {
public:
    Pacer(Render::GlWindow& window, bool windowed) : _window(window), _windowed(windowed) {}

    Platform::Result<void> AfterFrame(const FrameInfo&) override { return {}; }
    void AfterShown(const FrameInfo& frame) override;

private:
    Render::GlWindow& _window;
    bool _windowed;
    FrameCap _cap;
};

} // namespace Roofshot::App
