#pragma once
// A bullet. Each physics step it sweeps a sphere over exactly the distance it is about to travel,
// so a fast bullet cannot pass through a thin target; the first hit damages what it struck and
// ends the bullet. A bullet that hits nothing is gone after 3 s.
#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

#include "platform/content/Resources.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"

namespace Platform {
class ParticleSystem;
class Rigidbody;
class SphereCollider;
class GameObject;
} // namespace Platform

namespace Game::Scripts::Behaviours {

class ProjectileBehaviour : public Platform::Component {
public:
    // Effect templates; the muzzle flash may be empty.
    Platform::TemplateRef impactParticle;
    Platform::TemplateRef projectileParticle;
    Platform::TemplateRef muzzleParticle;
    // Sweep radius when the bullet has no sphere collider.
    float colliderRadius = 1.0f;
    // How far from the struck surface the bullet comes to rest on impact.
    float collideOffset = 0.15f;

    static void DeclareFields(Platform::FieldList<ProjectileBehaviour>& f);

    // Stores the damage and pushes the bullet once (the engine's default force mode).
    void Initialize(const glm::vec3& force, int32_t damage);

    int32_t Damage() const { return _damage; }
    int HittableLayer() const { return _hittableLayer; }
    // The trail effect riding on the bullet, once it started.
    Platform::GameObject* ProjectileEffect() const { return _projectileInstance.Get(); }

protected:
    void Awake() override;
    void Start() override;
    void FixedUpdate() override;
    void OnReuse() override;

private:
    void OnHit(const glm::vec3& point, const glm::vec3& normal, Platform::Component& struck);

    int _hittableLayer = 0; // layer mask
    Platform::Ref<Platform::Rigidbody> _selfRigidbody;
    Platform::Ref<Platform::SphereCollider> _selfCollider;
    int32_t _damage = 0;
    Platform::Ref<Platform::GameObject> _projectileInstance;
    // The 3 s expiry is set at the first step without a hit; later ones could only be later.
    bool _expiryScheduled = false;
    bool _hit = false;
    std::vector<Platform::ParticleSystem*> _systemsScratch; // the effects below it at a hit
};

} // namespace Game::Scripts::Behaviours
