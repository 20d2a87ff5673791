#pragma once
// The scene side of rendering in one include: meshes, mesh filters and renderers, materials,
// lights, render settings, the scene draw list and the renderer seam.
#include "platform/core/Mesh.h"
#include "platform/graphics/Light.h"
#include "platform/graphics/Material.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/RenderSettings.h"
#include "platform/graphics/Renderer.h"
#include "platform/graphics/SceneDrawList.h"

namespace Platform {

// Registers "MeshFilter", "MeshRenderer", "Light", "Camera", "VirtualCamera", "ParticleSystem"
// and "Vignette" with the scene loader. Safe to call more than once.
void RegisterRenderComponents();

} // namespace Platform
