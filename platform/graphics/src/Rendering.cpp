/*
 * Registers the rendering component types with the component registry, each under a string equal
 * to its class name; the string stands on its own, so renaming a class leaves the registered name
 * unchanged until it is edited too.
 */
#include "platform/graphics/Rendering.h"

#include "platform/core/ComponentRegistry.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/ParticleSystem.h"
#include "platform/graphics/Vignette.h"
#include "platform/graphics/VirtualCamera.h"

namespace Platform {

void RegisterRenderComponents() {
    ComponentRegistry::Register<MeshFilter>("MeshFilter");
    ComponentRegistry::Register<MeshRenderer>("MeshRenderer");
    ComponentRegistry::Register<Light>("Light");
    ComponentRegistry::Register<Camera>("Camera");
    ComponentRegistry::Register<VirtualCamera>("VirtualCamera");
    ComponentRegistry::Register<ParticleSystem>("ParticleSystem");
    ComponentRegistry::Register<Vignette>("Vignette");
}

} // namespace Platform
