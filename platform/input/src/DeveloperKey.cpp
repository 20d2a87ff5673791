/*
 * Counts developer key presses between frames and raises the event once for each at the next frame
 * start.
 */
#include "platform/input/DeveloperKey.h"

#include "platform/core/Engine.h"

namespace Platform {

namespace {
int g_pending = 0;

class DeveloperKeySystem final : public EngineSystem {
public:
    int Order() const override { return SystemOrder::BackButton; }
    void OnFrameStart() override {
        const int presses = g_pending;
        g_pending = 0;
        for (int i = 0; i < presses; ++i) DeveloperKey::Pressed.Raise();
    }
};
} // namespace

void DeveloperKey::Press() {
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        Engine::OnReset([] { DeveloperKey::Reset(); });
    }
    // Without a running engine the press is still counted, but this call adds no system to deliver
    // it.
    if (Engine* engine = Engine::Current()) engine->System<DeveloperKeySystem>();
    ++g_pending;
}

void DeveloperKey::Reset() { g_pending = 0; }

} // namespace Platform
