/*
 * Registers the path and animator components with the component registry under the names
 * "PathCreator" and "Animator".
 */
#include "platform/motion/MotionComponents.h"

#include "platform/core/ComponentRegistry.h"
#include "platform/motion/Animator.h"
#include "platform/motion/PathCreator.h"

namespace Platform {

void RegisterMotionComponents() {
    ComponentRegistry::Register<PathCreator>("PathCreator");
    ComponentRegistry::Register<Animator>("Animator");
}

} // namespace Platform
