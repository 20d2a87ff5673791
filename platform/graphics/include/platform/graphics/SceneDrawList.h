#pragma once
// What a renderer draws of the 3D scene, as CPU data: the main camera's view, the sky, the light,
// the meshes with their world matrices and materials, the particles in world space and the
// vignette. Built on demand for a target size; the canvas UI has its own list (UI::UIRenderList).
// Pointers in it (materials) stay valid until the scene changes, so use the list within the frame
// it was built.
//
// Without a main camera only the sky is drawn (seen from the origin along +Z): no meshes,
// particles or vignette.
#include <span>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/Color.h"
#include "platform/core/Mesh.h"
#include "platform/graphics/Material.h"

namespace Platform {

struct SceneView {
    bool camera = false;            // a main camera is looking
    glm::mat4 view{1.0f};           // OpenGL's convention: the view looks down -Z
    glm::mat4 projection{1.0f};     // for the target's aspect
    Color background = Color::Black();
};

struct SceneLighting {
    glm::vec3 direction{0.0f, -1.0f, 0.0f}; // the way the sun's light travels (unit length)
    Color color;                            // the sun's colour times its intensity
    Color ambient;
};

struct MeshDrawItem {
    MeshPtr mesh;                       // has triangles
    glm::mat4 model{1.0f};              // local to world
    const Material* material = nullptr; // never a sky
};

// One particle, laid out as the GPU reads it (centre, size, colour: eight floats).
struct ParticleDrawItem {
    glm::vec3 position{0.0f}; // world
    float size = 0;
    Color color;
};
static_assert(sizeof(ParticleDrawItem) == 8 * sizeof(float));

struct VignetteDrawItem {
    float intensity = 0; // > 0 when drawn
    float smoothness = 0;
    Color color = Color::Black();
};

class SceneDrawList {
public:
    // Reads the running engine's scene for a target of width x height pixels.
    void Build(int width, int height);

    const SceneView& View() const { return _view; }
    // The sky gradient to draw behind everything, or null (the background colour fills instead).
    const Material* Sky() const { return _sky; }
    const SceneLighting& Lighting() const { return _lighting; }
    // Enabled renderers of active objects with a mesh; order is not meaningful.
    std::span<const MeshDrawItem> Meshes() const { return _meshes; }
    // Visible particles (size and alpha above zero), system by system in scene order.
    std::span<const ParticleDrawItem> Particles() const { return _particles; }
    // The main camera's vignette; intensity 0 when off.
    const VignetteDrawItem& Vignette() const { return _vignette; }

private:
    SceneView _view;
    const Material* _sky = nullptr;
    SceneLighting _lighting;
    std::vector<MeshDrawItem> _meshes;
    std::vector<ParticleDrawItem> _particles;
    VignetteDrawItem _vignette;
};

} // namespace Platform
