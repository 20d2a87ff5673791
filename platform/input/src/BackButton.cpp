/*
 * Counts back presses as they arrive and delivers them at the next frame start, as one flag for
 * the frame and one event per press.
 */
#include "platform/input/BackButton.h"

#include "platform/core/Engine.h"

namespace Platform {

namespace {
// Latches queued presses at frame start, beside pointer input.
class BackButtonSystem final : public EngineSystem {
public:
    int pending = 0;
    bool pressed = false;

    int Order() const override { return SystemOrder::BackButton; }
    void OnFrameStart() override {
        // Set before the events are raised, so handlers already see WasPressed() as true.
        pressed = pending > 0;
        const int presses = pending;
        // Cleared before raising, so a press queued by a handler waits for the next frame.
        pending = 0;
        for (int i = 0; i < presses; ++i) BackButton::Pressed.Raise();
    }
};
} // namespace

void BackButton::Press() {
    if (Engine* engine = Engine::Current()) ++engine->System<BackButtonSystem>().pending;
}

bool BackButton::WasPressed() {
    const BackButtonSystem* system = FindSystem<BackButtonSystem>();
    return system && system->pressed;
}

void BackButton::Reset() {
    if (BackButtonSystem* system = FindSystem<BackButtonSystem>()) system->pending = 0, system->pressed = false;
}

} // namespace Platform
