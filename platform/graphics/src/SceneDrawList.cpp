/*
 * Turns the current scene into plain lists a renderer can draw from: view, sky, lighting, meshes,
 * particles and vignette. Build starts each call by overwriting or clearing the previous result,
 * so nothing carries over between frames. View, sky and lighting are filled even with no main
 * camera, while the other lists then stay empty. Materials and sky are held by address, so the
 * list relies on those objects outliving its use.
 */
#include "platform/graphics/SceneDrawList.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Light.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/ParticleSystem.h"
#include "platform/graphics/RenderSettings.h"
#include "platform/graphics/Vignette.h"

namespace Platform {

namespace {

SceneView ViewOf(const Camera* camera, int width, int height) {
    // Both sizes are raised to at least 1, so a target of 800 x 0 gives an aspect of 800 rather
    // than a division by zero.
    const float aspect = static_cast<float>(std::max(1, width)) / static_cast<float>(std::max(1, height));
    SceneView v;
    if (!camera) {
        // View space looks down -Z, so flipping z puts what lies ahead in front: (0, 0, 5) becomes
        // (0, 0, -5).
        v.view = glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)); // at the origin, looking along +Z
        v.projection = glm::perspective(glm::radians(60.0f), aspect, 0.3f, 1000.0f);
        return v;
    }
    v.camera = true;
    v.view = camera->ViewMatrix();
    // Clamped so that odd values in a scene file still give a usable projection.
    const float fov = std::clamp(camera->fieldOfView, 0.01f, 179.0f);
    const float nearPlane = std::max(camera->nearClipPlane, 1e-4f);
    // Far stays beyond near, since equal planes would divide by zero in the projection: near 1
    // with far 0.5 gives far 1.001.
    const float farPlane = std::max(camera->farClipPlane, nearPlane * 1.001f);
    v.projection = glm::perspective(glm::radians(fov), aspect, nearPlane, farPlane);
    v.background = camera->backgroundColor;
    return v;
}

SceneLighting LightingOfScene() {
    SceneLighting l;
    l.direction = Light::DefaultDirection();
    l.color = {0.75f, 0.75f, 0.72f, 1.0f};
    if (const Light* sun = Light::Sun()) {
        l.direction = sun->Direction();
        // Intensity is folded into the colour without a cap, so a channel of 0.8 at intensity 2
        // becomes 1.6.
        l.color = {sun->color.r * sun->intensity, sun->color.g * sun->intensity, sun->color.b * sun->intensity, 1};
    }
    l.ambient = RenderSettings::AmbientLight();
    return l;
}

} // namespace

void SceneDrawList::Build(int width, int height) {
    const Camera* camera = Camera::Main();
    _view = ViewOf(camera, width, height);
    _sky = RenderSettings::Skybox().IsSky() ? &RenderSettings::Skybox() : nullptr;
    _lighting = LightingOfScene();
    _meshes.clear();
    _particles.clear();
    _vignette = {};
    if (!camera) return;

    for (MeshRenderer* r : MeshRenderer::EnabledRenderers()) {
        if (!r->IsActiveAndEnabled() || r->material.IsSky()) continue;
        const MeshFilter* filter = r->Filter();
        if (!filter) continue;
        const MeshPtr& mesh = filter->sharedMesh();
        if (!mesh || mesh->Indices().empty()) continue;
        _meshes.push_back({mesh, r->GetTransform().LocalToWorldMatrix(), &r->material});
    }

    if (Engine* engine = Engine::Current()) {
        for (const auto& object : engine->GetScene().Objects()) {
            if (!object->ActiveInHierarchy() || object->IsDestroyRequested()) continue;
            for (const auto& c : object->Components()) {
                const auto* ps = dynamic_cast<const ParticleSystem*>(c.get());
                if (!ps || !ps->Enabled() || ps->ParticleCount() == 0) continue;
                const glm::mat4 toWorld = ps->SimulationToWorld();
                for (const Particle& p : ps->Particles()) {
                    // Written as negated comparisons so that NaN sizes and alphas are dropped
                    // along with zero and negative ones.
                    if (!(p.size > 0) || !(p.color.a > 0)) continue;
                    _particles.push_back({glm::vec3(toWorld * glm::vec4(p.position, 1.0f)), p.size, p.color});
                }
            }
        }
    }

    if (const Platform::Vignette* v = Platform::Vignette::Main()) {
        const float intensity = v->EffectiveIntensity();
        // At zero intensity the entry keeps the default value assigned above.
        if (intensity > 0) _vignette = {intensity, v->EffectiveSmoothness(), v->color};
    }
}

} // namespace Platform
