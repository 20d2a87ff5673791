/*
 * Holds the screen size and density of the running engine and tells listeners when they change.
 * Reads go through FindService and fall back to the defaults, so asking for the size creates no
 * state; the setters create it on demand. A setter stores the new values before raising Changed,
 * so listeners already read them.
 */
#include "platform/core/Screen.h"

#include <cmath>
#include <string>

#include "platform/core/EngineLog.h"

namespace Platform {

namespace {
struct ScreenState {
    int width = Screen::DefaultWidth;
    int height = Screen::DefaultHeight;
    float dpi = Screen::DefaultDpi;
};

// The screen of this run of the engine; with no engine running, the default screen.
const ScreenState& Read() {
    static const ScreenState none;
    const ScreenState* state = FindService<ScreenState>();
    return state ? *state : none;
}
} // namespace

int Screen::width() { return Read().width; }
int Screen::height() { return Read().height; }
float Screen::dpi() { return Read().dpi; }

bool Screen::SetResolution(int width, int height) {
    if (width <= 0 || height <= 0) {
        EngineLog::Error("Screen: refused resolution " + std::to_string(width) + "x" + std::to_string(height) +
                         "; both sides must be positive");
        return false;
    }
    ScreenState& screen = Service<ScreenState>();
    // Setting the current size again succeeds but raises no event, so listeners do not redo their
    // work.
    if (width == screen.width && height == screen.height) return true;
    screen.width = width;
    screen.height = height;
    Changed.Raise();
    return true;
}

bool Screen::SetDpi(float dpi) {
    // Written as a negated comparison so that NaN is refused along with zero and negative values;
    // infinity needs the second test.
    if (!(dpi > 0) || !std::isfinite(dpi)) {
        EngineLog::Error("Screen: refused density " + std::to_string(dpi) + "; it must be a positive number");
        return false;
    }
    ScreenState& screen = Service<ScreenState>();
    if (dpi == screen.dpi) return true;
    screen.dpi = dpi;
    Changed.Raise();
    return true;
}

} // namespace Platform
