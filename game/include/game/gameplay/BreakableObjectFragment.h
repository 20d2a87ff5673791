#pragma once
// One pre-cut piece of a breakable object. It waits hidden and kinematic until the object breaks,
// then flies loose on the "Default" layer; any hit removes a loose fragment.
#include <glm/glm.hpp>

#include "game/gameplay/IShootable.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Rigidbody.h"

namespace Game::Scripts::Behaviours {

class BreakableObjectFragment : public Platform::Component, public Interfaces::IShootable {
public:
    static void DeclareFields(Platform::FieldList<BreakableObjectFragment>& f);

    // Active: dynamic, collider and renderer on. Inactive: kinematic, both off. The object goes
    // to the "Default" layer either way.
    void ChangeFragmentState(bool active);
    // Explosion impulse on the body.
    void AddExplosionForce(float explosionForce, const glm::vec3& forcePosition, float radius, float upwardsModifier);
    // Impulse on the body.
    void AddDirectionForce(const glm::vec3& force);
    // Set-up tool: back to hidden at the captured local pose.
    void ResetFragment();
    // Set-up tool: fetches or adds the parts (kinematic body, convex collider from the mesh) and
    // leaves the fragment hidden on an active object.
    void Initialize();

    Platform::Transform& GetTransform() const override { return Component::GetTransform(); }
    // Any hit destroys the fragment at once.
    void ApplyDamage(int32_t damage, const glm::vec3& forceDir) override;

    Platform::Rigidbody* Body() const { return _rigidbody.Get(); }
    Platform::MeshCollider* FragmentCollider() const { return _meshCollider.Get(); }
    Platform::MeshRenderer* FragmentRenderer() const { return _meshRenderer.Get(); }
    const glm::vec3& StartPosition() const { return _startPosition; }
    const glm::vec3& StartEulerAngles() const { return _startEulerAngles; }

protected:
    void Awake() override;

private:
    void FetchParts();

    Platform::Ref<Platform::Rigidbody> _rigidbody;
    Platform::Ref<Platform::MeshCollider> _meshCollider;
    Platform::Ref<Platform::MeshRenderer> _meshRenderer;
    Platform::Ref<Platform::MeshFilter> _meshFilter;
    glm::vec3 _startPosition{0.0f};
    glm::vec3 _startEulerAngles{0.0f};
};

} // namespace Game::Scripts::Behaviours
