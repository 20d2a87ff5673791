/*
 * Registers the mesh and light components with ComponentRegistry under string keys matching their
 * class names.
 */
#include "platform/Rendering.h"

#include "platform/ComponentRegistry.h"

namespace Platform {

void RegisterRenderComponents() {
    ComponentRegistry::Register<MeshFilter>("MeshFilter");
    ComponentRegistry::Register<MeshRenderer>("MeshRenderer");
    ComponentRegistry::Register<Light>("Light");
}

} // namespace Platform
