#pragma once
// Turns an animated character into loose physical bones. One-way: nothing turns the animator
// back on.
#include <glm/glm.hpp>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/physics/Rigidbody.h"

namespace Platform {
class Animator;
}

namespace Game::Scripts::Behaviours {

class RagdollBehaviour : public Platform::Component {
public:
    static void DeclareFields(Platform::FieldList<RagdollBehaviour>& f);

    void Activate();
    void Activate(const glm::vec3& force);
    // Animator off, other bodies kinematic, bones dynamic with gravity; every bone gets the whole
    // force as an impulse (none for the zero vector).
    void SwitchToRagdoll(const glm::vec3& force);

    const std::vector<Platform::Ref<Platform::Rigidbody>>& Bones() const { return _bonesWithRigidbodies; }

protected:
    void Awake() override;

private:
    std::vector<Platform::Ref<Platform::Rigidbody>> _bonesWithRigidbodies;
    std::vector<Platform::Ref<Platform::Rigidbody>> _nonBoneRigidbodies;
    Platform::Ref<Platform::Animator> _selfAnimator;
};

} // namespace Game::Scripts::Behaviours
