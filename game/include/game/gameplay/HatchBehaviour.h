#pragma once
// The car's roof hatch: the player shooter opens it to pop out and closes it to duck.
#include <glm/glm.hpp>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"

namespace Game::Scripts::Behaviours {

class HatchBehaviour : public Platform::Component {
public:
    glm::vec3 _openRotation{0.0f};  // local Euler degrees
    glm::vec3 _closeRotation{0.0f};

    static void DeclareFields(Platform::FieldList<HatchBehaviour>& f);

    static constexpr float ToggleDuration = 0.5f;
    void ToggleHatch(bool open);
};

} // namespace Game::Scripts::Behaviours
