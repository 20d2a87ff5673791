/*
 * Keeps the process-wide screen size and density in one record that the getters read. Each setter
 * rejects bad input, makes sure the reset hook is registered, and raises Changed only when a value
 * differs. Going back to the defaults, by Reset or by the hook, does not raise Changed.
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
ScreenState g_screen;

void EnsureResetHook() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    // Registration can wait for the first accepted setter call, because until then g_screen still
    // holds its defaults.
    Engine::OnReset([] { g_screen = ScreenState{}; });
}
} // namespace

int Screen::width() { return g_screen.width; }
int Screen::height() { return g_screen.height; }
float Screen::dpi() { return g_screen.dpi; }

bool Screen::SetResolution(int width, int height) {
    if (width <= 0 || height <= 0) {
        EngineLog::Error("Screen: refused resolution " + std::to_string(width) + "x" + std::to_string(height) +
                         "; both sides must be positive");
        return false;
    }
    EnsureResetHook();
    if (width == g_screen.width && height == g_screen.height) return true;
    g_screen.width = width;
    g_screen.height = height;
    Changed.Raise();
    return true;
}

bool Screen::SetDpi(float dpi) {
    // NaN fails every comparison, so the negated test catches it; infinity passes that test and
    // needs isfinite.
    if (!(dpi > 0) || !std::isfinite(dpi)) {
        EngineLog::Error("Screen: refused density " + std::to_string(dpi) + "; it must be a positive number");
        return false;
    }
    EnsureResetHook();
    if (dpi == g_screen.dpi) return true;
    g_screen.dpi = dpi;
    Changed.Raise();
    return true;
}

void Screen::Reset() { g_screen = ScreenState{}; }

} // namespace Platform
