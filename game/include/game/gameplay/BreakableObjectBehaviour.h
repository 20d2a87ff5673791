#pragma once
// Scenery that shatters into its pre-cut fragments when anything enters it or when shot enough.
// The whole object is a convex trigger on the "TriggerObject" layer until it breaks.
#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

#include "game/gameplay/BreakableObjectFragment.h"
#include "game/gameplay/IShootable.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/physics/MeshCollider.h"

namespace Game::Scripts::Behaviours {

class BreakableObjectBehaviour : public Platform::Component, public Interfaces::IShootable {
public:
    static constexpr float ExplosionForce = 10.0f;
    static constexpr float ExplosionRadius = 5.0f;
    static constexpr float ExplosionUpwardsModifier = 0.3f;
    static constexpr float FragmentLifetime = 5.0f;

    static void DeclareFields(Platform::FieldList<BreakableObjectBehaviour>& f);

    // Hides the whole object, frees every fragment with the explosion impulse plus breakForce,
    // and removes the fragments 5 s later.
    void Break(const glm::vec3& breakForce);

    Platform::Transform& GetTransform() const override { return Component::GetTransform(); }
    // Health drops by damage (no lower bound); at 0 or below the object breaks.
    void ApplyDamage(int32_t damage, const glm::vec3& forceDir) override;

    int32_t Health() const { return _health; }
    const std::vector<Platform::Ref<BreakableObjectFragment>>& Fragments() const { return _fragments; }

protected:
    void Awake() override;
    void OnTriggerEnter(Platform::Collider& other) override;

private:
    std::vector<Platform::Ref<BreakableObjectFragment>> _fragments;
    Platform::Ref<Platform::MeshRenderer> _meshRenderer;
    Platform::Ref<Platform::MeshCollider> _meshCollider;
    int32_t _health = 1;
};

} // namespace Game::Scripts::Behaviours
