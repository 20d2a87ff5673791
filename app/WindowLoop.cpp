/*
 * Polls, presents and paces a window frame by frame while counting what was shown. The caller
 * repeats Continue, BeginFrame, its own drawing and EndFrame until Continue returns false. The
 * destructor then prints a summary from EndFrame's count and times, or from the opening time if no
 * frame came.
 */
#include "WindowLoop.h"

#include <cstdio>
#include <ostream>

#include "GameRun.h"
#include "render/GlWindow.h"

namespace Roofshot::App {

WindowLoop::WindowLoop(Render::GlWindow& window, std::ostream& out) : _window(window), _out(out), _pacer(window, true) {}

WindowLoop::~WindowLoop() { Summary(); }

namespace {
double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }
} // namespace

bool WindowLoop::Continue() {
    if (StopRequested()) return false;
    return !_window.PollEvents().quit;
}

void WindowLoop::BeginFrame() { _window.BeginFrame(); }

void WindowLoop::EndFrame() {
    _window.Present();
    _window.Swap();
    _lastShown = Clock::now();
    if (_shown++ == 0) {
        _firstShown = _lastShown;
        char text[80];
        std::snprintf(text, sizeof text, "shown: the first frame after %.2f s", Seconds(_firstShown - _opened));
        _out << text << std::endl;
    }
    FrameInfo info;
    info.frame = _shown;
    info.drawn = true;
    _pacer.AfterShown(info);
}

void WindowLoop::Summary() const {
    char text[120];
    if (_shown == 0) {
        std::snprintf(text, sizeof text, "shown: no frame in %.2f s", Seconds(Clock::now() - _opened));
    } else {
        const double span = Seconds(_lastShown - _firstShown);
        // The first frame only opens the span: 85 frames over 1.40 s are 84 intervals, so 60.0 a
        // second. A single frame gives 0.0.
        const double rate = _shown > 1 && span > 0 ? static_cast<double>(_shown - 1) / span : 0.0;
        std::snprintf(text, sizeof text, "shown: %lld frames in %.2f s, %.1f a second", static_cast<long long>(_shown), span, rate);
    }
    _out << text << std::endl;
}

} // namespace Roofshot::App
