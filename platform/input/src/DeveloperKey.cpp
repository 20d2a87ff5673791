/*
 * Counts developer key presses and raises one event for each at the next frame start; unlike the
 * back button, it keeps no flag for the frame.
 */
#include "platform/input/DeveloperKey.h"

#include "platform/core/Engine.h"

namespace Platform {

namespace {
class DeveloperKeySystem final : public EngineSystem {
public:
    int pending = 0;

    int Order() const override { return SystemOrder::BackButton; }
    void OnFrameStart() override {
        const int presses = pending;
        // Cleared before raising, so a press made inside a handler counts for the next frame.
        pending = 0;
        for (int i = 0; i < presses; ++i) DeveloperKey::Pressed.Raise();
    }
};
} // namespace

void DeveloperKey::Press() {
    if (Engine* engine = Engine::Current()) ++engine->System<DeveloperKeySystem>().pending;
}

void DeveloperKey::Reset() {
    if (DeveloperKeySystem* system = FindSystem<DeveloperKeySystem>()) system->pending = 0;
}

} // namespace Platform
