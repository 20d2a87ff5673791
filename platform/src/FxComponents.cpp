/*
 * Ties effect, camera, path and animation components to string keys in ComponentRegistry. Each key
 * repeats its class name by hand, so renaming a class leaves the key unchanged until the string is
 * edited too.
 */
#include "platform/FxComponents.h"

#include "platform/Animator.h"
#include "platform/Camera.h"
#include "platform/ComponentRegistry.h"
#include "platform/ParticleSystem.h"
#include "platform/PathCreator.h"
#include "platform/Vignette.h"
#include "platform/VirtualCamera.h"

namespace Platform {

void RegisterFxComponents() {
    ComponentRegistry::Register<PathCreator>("PathCreator");
    ComponentRegistry::Register<Camera>("Camera");
    ComponentRegistry::Register<VirtualCamera>("VirtualCamera");
    ComponentRegistry::Register<ParticleSystem>("ParticleSystem");
    ComponentRegistry::Register<Vignette>("Vignette");
    ComponentRegistry::Register<Animator>("Animator");
}

} // namespace Platform
