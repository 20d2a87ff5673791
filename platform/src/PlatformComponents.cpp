/*
 * Runs the UI, motion, physics and rendering registrations in turn, so that one call covers all
 * four groups.
 */
#include "platform/PlatformComponents.h"

#include "platform/graphics/Rendering.h"
#include "platform/motion/MotionComponents.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/ui/UIComponents.h"

namespace Platform {

void RegisterPlatformComponents() {
    UI::RegisterUIComponents();
    RegisterMotionComponents();
    RegisterPhysicsComponents();
    RegisterRenderComponents();
}

} // namespace Platform
