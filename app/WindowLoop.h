#pragma once
// The frames of a window outside a game's run (the library demos, the showcases): the window's
// events and the stop request (Ctrl-C) before each frame, the picture on the screen and the pace
// after it, as a game's run has them. It says when the first frame is on the screen, and on the
// way out how many followed.
#include <chrono>
#include <cstdint>
#include <ostream>

#include "Pacer.h"

namespace Render {
class GlWindow;
}

namespace Roofshot::App {

class WindowLoop {
public:
    // `out` hears of the first frame shown, at once, and of them all on the way out.
    WindowLoop(Render::GlWindow& window, std::ostream& out);
    ~WindowLoop();
    WindowLoop(const WindowLoop&) = delete;
    WindowLoop& operator=(const WindowLoop&) = delete;

    // Before a frame: the window's events; false once the window is closed or a stop was asked for.
    bool Continue();
    // Around the engine's frame: where it draws, then the frame on the screen and the wait for
    // the next one.
    void BeginFrame();
    void EndFrame();

private:
    // "shown: 84 frames in 1.40 s, 60.0 a second".
    void Summary() const;

    using Clock = std::chrono::steady_clock;
    Render::GlWindow& _window;
    std::ostream& _out;
    Pacer _pacer;
    const Clock::time_point _opened = Clock::now();
    Clock::time_point _firstShown, _lastShown;
    int64_t _shown = 0;
};

} // namespace Roofshot::App
