#include "platform/PlatformComponents.h"

#include "platform/FxComponents.h"
#include "platform/PhysicsWorld.h"
#include "platform/Rendering.h"
#include "platform/UI/UIComponents.h"

namespace Platform {

void RegisterPlatformComponents() {
    UI::RegisterUIComponents();
    RegisterFxComponents();
    RegisterPhysicsComponents();
    RegisterRenderComponents();
}

} // namespace Platform
