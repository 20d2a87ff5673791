#pragma once
// A character walking back and forth on the track; the car knocks it over as a ragdoll.
#include <glm/glm.hpp>

#include "game/gameplay/RagdollBehaviour.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/physics/Collider.h"

namespace Game::Scripts::Behaviours {

class EnemyPatrolBehaviour : public Platform::Component {
public:
    Platform::Ref<RagdollBehaviour> _selfRagdoll;
    Platform::Ref<Platform::Transform> _walkPoint;

    static void DeclareFields(Platform::FieldList<EnemyPatrolBehaviour>& f);

    static constexpr float WalkDuration = 1.5f; // each way
    static constexpr float KnockForce = 5.0f;

    bool KnockedDown() const { return _knockedDown; }

protected:
    void Start() override;
    void OnTriggerEnter(Platform::Collider& other) override;

private:
    glm::vec3 _walkPos{0.0f};
    bool _knockedDown = false;
};

} // namespace Game::Scripts::Behaviours
