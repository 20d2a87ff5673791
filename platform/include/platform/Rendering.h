#pragma once
// The scene side of rendering in one include: meshes, mesh filters and renderers, materials,
// lights, render settings and the renderer seam.
#include "platform/Light.h"
#include "platform/Material.h"
#include "platform/Mesh.h"
#include "platform/MeshRenderer.h"
#include "platform/RenderSettings.h"
#include "platform/Renderer.h"

namespace Platform {

// Registers "MeshFilter", "MeshRenderer" and "Light" with the scene loader. Safe to call more
// than once.
void RegisterRenderComponents();

} // namespace Platform
