/*
 * Keeps one shared list of enabled lights, in the order they were enabled, and picks the sun from
 * it; disabling or destroying a light takes it out, and an engine reset empties the list.
 */
#include "platform/graphics/Light.h"

#include <algorithm>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Transform.h"

namespace Platform {

namespace {
std::vector<Light*>& LiveList() {
    static std::vector<Light*> lights;
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        Engine::OnReset([] { lights.clear(); });
    }
    return lights;
}
} // namespace

Light::~Light() { std::erase(LiveList(), this); }

void Light::OnEnable() {
    auto& list = LiveList();
    if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

void Light::OnDisable() { std::erase(LiveList(), this); }

glm::vec3 Light::Direction() const { return glm::normalize(GetTransform().Forward()); }

std::span<Light* const> Light::EnabledLights() { return LiveList(); }

Light* Light::Sun() {
    // The first directional light wins: with two enabled, the one enabled earlier stays the sun
    // until it is disabled.
    for (Light* l : LiveList())
        if (l->type == LightType::Directional) return l;
    return nullptr;
}

glm::vec3 Light::DefaultDirection() { return glm::normalize(glm::vec3(-0.35f, -0.8f, 0.45f)); }

} // namespace Platform
