/*
 * Keeps the enabled lights in a shared list, which a light joins on enable and leaves on disable
 * or destruction, and answers queries from it.
 */
#include "platform/graphics/Light.h"

#include <algorithm>
#include <vector>

#include "platform/core/FieldCodec.h"
#include "platform/core/LiveList.h"
#include "platform/core/Transform.h"

namespace Platform {

void Light::DeclareFields(FieldList<Light>& f) {
    f.Add("type", &Light::type);
    f.Add("color", &Light::color);
    f.Add("intensity", &Light::intensity);
}

Light::~Light() { LiveList<Light>::Leave(this); }

void Light::OnEnable() { LiveList<Light>::JoinOnce(this); }

void Light::OnDisable() { LiveList<Light>::Leave(this); }

glm::vec3 Light::Direction() const { return glm::normalize(GetTransform().Forward()); }

std::span<Light* const> Light::EnabledLights() { return LiveList<Light>::Current(); }

// The first directional light in the list, whatever its intensity; null when there is none.
Light* Light::Sun() {
    for (Light* l : LiveList<Light>::Current())
        if (l->type == LightType::Directional) return l;
    return nullptr;
}

// Points downwards, and has unit length like the result of Direction.
glm::vec3 Light::DefaultDirection() { return glm::normalize(glm::vec3(-0.35f, -0.8f, 0.45f)); }

} // namespace Platform
