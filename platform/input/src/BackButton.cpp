/*
 * Counts back presses between frames and turns them, at the next frame start, into one event each
 * plus a flag that lasts until the following frame start.
 */
#include "platform/input/BackButton.h"

#include "platform/core/Engine.h"

namespace Platform {

namespace {
int g_pending = 0;
bool g_pressed = false;

// Latches queued presses at frame start, beside pointer input.
class BackButtonSystem final : public EngineSystem {
public:
    int Order() const override { return SystemOrder::BackButton; }
    void OnFrameStart() override {
        g_pressed = g_pending > 0;
        const int presses = g_pending;
        // Zeroed before the handlers run, so a press queued from inside a handler waits for the
        // next frame.
        g_pending = 0;
        for (int i = 0; i < presses; ++i) BackButton::Pressed.Raise();
    }
};

void EnsureSystem() {
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        Engine::OnReset([] { BackButton::Reset(); });
    }
    if (Engine* engine = Engine::Current()) engine->System<BackButtonSystem>();
}
} // namespace

void BackButton::Press() {
    EnsureSystem();
    ++g_pending;
}

bool BackButton::WasPressed() { return g_pressed; }

void BackButton::Reset() {
    g_pending = 0;
    g_pressed = false;
}

} // namespace Platform
