/*
 * Flies a bullet, finds what it strikes and delivers the damage. Awake must find the body before
 * Initialize can push it, and Start adds the trail and the muzzle effect. Each FixedUpdate sweeps
 * a sphere over the coming step's path: a strike goes to OnHit, which places the impact, frees the
 * trails, damages the target and destroys the bullet. A bullet that strikes nothing is destroyed
 * Lifetime seconds after its first clear step.
 */
#include "game/gameplay/ProjectileBehaviour.h"

#include <cmath>
#include <string>

#include "game/flow/SoundCues.h"
#include "game/gameplay/IShootable.h"
#include "game/gameplay/InstancePool.h"
#include "platform/core/Engine.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/graphics/ParticleSystem.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"

namespace Game::Scripts::Behaviours {

void ProjectileBehaviour::DeclareFields(Platform::FieldList<ProjectileBehaviour>& f) {
    f.Add("impactParticle", &ProjectileBehaviour::impactParticle);
    f.Add("projectileParticle", &ProjectileBehaviour::projectileParticle);
    f.Add("muzzleParticle", &ProjectileBehaviour::muzzleParticle);
    f.Add("colliderRadius", &ProjectileBehaviour::colliderRadius);
    f.Add("collideOffset", &ProjectileBehaviour::collideOffset);
    f.Add("_hittableLayer", &ProjectileBehaviour::_hittableLayer);
}

namespace {

constexpr float Lifetime = 3.0f;
constexpr float ImpactLifetime = 3.5f;
constexpr float TrailLinger = 2.0f;
constexpr float MuzzleLifetime = 1.5f;
// Length of the push given to ApplyDamage, as the forward direction has unit length.
constexpr float KnockBack = 5.0f;

// The rotation that turns `from` onto `to` (both non-zero).
glm::quat FromToRotation(glm::vec3 from, glm::vec3 to) {
    from = glm::normalize(from);
    to = glm::normalize(to);
    const float d = glm::dot(from, to);
    if (d > 0.999999f) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    // Opposite directions have a zero cross product, and s below would be near zero as a divisor.
    // Half a turn about any perpendicular axis will do; Z replaces X when `from` itself lies along
    // X.
    if (d < -0.999999f) {
        glm::vec3 axis = glm::cross(from, glm::vec3(1.0f, 0.0f, 0.0f));
        if (glm::dot(axis, axis) < 1e-6f) axis = glm::cross(from, glm::vec3(0.0f, 0.0f, 1.0f));
        return glm::angleAxis(glm::pi<float>(), glm::normalize(axis));
    }
    const glm::vec3 axis = glm::cross(from, to);
    // s is twice the cosine of half the angle, which gives the quaternion without trigonometry. At
    // 90 degrees d is 0 and s about 1.414, so w and the axis part both come to 0.707, the cosine
    // and sine of 45 degrees.
    const float s = std::sqrt((1.0f + d) * 2.0f);
    return glm::normalize(glm::quat(s * 0.5f, axis.x / s, axis.y / s, axis.z / s));
}

bool NonZero(const glm::vec3& v) { return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f; }

// An effect instance at a pose; null (the loader logged why) when the template is missing or bad.
Platform::GameObject* SpawnEffect(const Platform::TemplateRef& effect, const glm::vec3& position,
                                  const glm::quat& rotation, const glm::vec3& localScale) {
    Platform::GameObject* made = InstancePool::Spawn(effect);
    if (!made) return nullptr;
    Platform::Transform& t = made->GetTransform();
    t.SetPositionAndRotation(position, rotation);
    t.SetLocalScale(localScale);
    return made;
}

} // namespace

void ProjectileBehaviour::Awake() {
    _selfRigidbody = GetComponent<Platform::Rigidbody>();
    _selfCollider = GetComponent<Platform::SphereCollider>();
}

// Returns the state of the last flight to its start. A _hit left true would stop FixedUpdate at
// once, and an _expiryScheduled left true would keep a miss from ever being destroyed. The body
// and collider references stay empty until Awake runs again.
void ProjectileBehaviour::OnReuse() {
    _selfRigidbody.Reset();
    _selfCollider.Reset();
    _damage = 0;
    _projectileInstance.Reset();
    _expiryScheduled = false;
    _hit = false;
}

void ProjectileBehaviour::Start() {
    Platform::Transform& self = GetTransform();
    if (Platform::GameObject* trail = SpawnEffect(projectileParticle, self.Position(), self.Rotation(), self.LocalScale())) {
        trail->GetTransform().SetParent(&self, true);
        // Set after parenting, so the scale counts relative to the bullet.
        trail->GetTransform().SetLocalScale(self.LocalScale());
        _projectileInstance = trail;
    }
    if (Platform::GameObject* muzzle = SpawnEffect(muzzleParticle, self.Position(), self.Rotation(), self.LocalScale()))
        Platform::Destroy(muzzle, MuzzleLifetime);
}

// The damage is only stored here and used by OnHit. Without a body the force is dropped.
void ProjectileBehaviour::Initialize(const glm::vec3& force, int32_t damage) {
    _damage = damage;
    if (Platform::Rigidbody* body = _selfRigidbody.Get()) body->AddForce(force);
}

void ProjectileBehaviour::FixedUpdate() {
    // A spent bullet may still see a step before it is gone, and must not strike twice.
    if (_hit) return;
    Platform::Transform& self = GetTransform();
    Platform::Rigidbody* body = _selfRigidbody.Get();
    const float dt = Platform::Time::FixedDeltaTime();
    const glm::vec3 velocity = body ? body->Velocity() : glm::vec3(0.0f);

    // Keeps the bullet facing its flight, which OnHit relies on for the direction of the push.
    if (NonZero(velocity)) self.LookAt(self.Position() + velocity);

    const Platform::SphereCollider* sphere = _selfCollider.Get();
    const float radius = sphere ? sphere->radius : colliderRadius;
    glm::vec3 direction = velocity;
    if (body && body->useGravity) direction += Platform::Physics::Gravity() * dt;
    // The sweep covers the whole step so that a fast bullet cannot jump over a thin target: 40
    // units a second at a 0.02 s step is 0.8 units. Gravity bends the direction of the sweep but
    // does not lengthen it.
    const float distance = glm::length(velocity) * dt;

    Platform::RaycastHit hit;
    // A bullet at rest has no path, and normalising a zero direction would give NaN. It still
    // reaches the expiry below.
    const bool cast = distance > 0.0f && NonZero(direction);
    const bool struck = cast &&
                        Platform::Physics::SphereCast(self.Position(), radius, glm::normalize(direction), hit, distance,
                                                      _hittableLayer, Platform::QueryTriggerInteraction::Collide) &&
                        hit.collider;
    if (struck) {
        OnHit(hit.point, hit.normal, *hit.collider);
        return;
    }
    // The cast went over this step's path: the world need not sweep it again for these layers.
    if (cast && body) body->SetPathSwept(_hittableLayer);
    if (!_expiryScheduled) {
        // Later steps would ask for later times; the first request is the one that counts.
        _expiryScheduled = true;
        if (Platform::GameObject* trail = _projectileInstance.Get()) Platform::Destroy(trail, Lifetime);
        Platform::Destroy(&GetGameObject(), Lifetime);
    }
}

void ProjectileBehaviour::OnHit(const glm::vec3& point, const glm::vec3& normal, Platform::Component& struck) {
    _hit = true;
    Sound::SoundCues::Played.Raise(Sound::SoundCue::BulletHit);
    Platform::Transform& self = GetTransform();
    // Lifts the bullet off the surface along the normal before the impact effect is spawned at its
    // position. With an offset of 0.15 on flat ground, both sit 0.15 above the hit point.
    self.SetPosition(point + normal * collideOffset);
    // Gone at once: the spent bullet must not push or trigger anything in this step's simulation.
    if (Platform::Rigidbody* body = _selfRigidbody.Get()) body->SetVelocity(glm::vec3(0.0f));
    if (Platform::SphereCollider* sphere = _selfCollider.Get()) sphere->SetEnabled(false);

    // Turns the effect's up axis onto the surface normal. FromToRotation cannot take a zero
    // vector, so a missing normal leaves the effect upright.
    const glm::quat impactRotation =
        NonZero(normal) ? FromToRotation(glm::vec3(0.0f, 1.0f, 0.0f), normal) : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    Platform::GameObject* impact = SpawnEffect(impactParticle, self.Position(), impactRotation, self.LocalScale());

    // Trails linger where they are; the first system is the bullet's own and goes with it.
    std::vector<Platform::ParticleSystem*>& systems = _systemsScratch;
    GetGameObject().GetComponentsInChildren(systems);
    for (size_t i = 1; i < systems.size(); ++i) {
        Platform::GameObject& owner = systems[i]->GetGameObject();
        // Only objects with "Trail" in their name are set free, and this must happen before the
        // bullet is destroyed with its children. The bullet's own object is skipped even if it
        // carries several systems.
        if (owner.Name().find("Trail") == std::string::npos || &owner == &GetGameObject()) continue;
        owner.GetTransform().SetParent(nullptr, true);
        Platform::Destroy(&owner, TrailLinger);
    }

    // The collider may sit on a limb or other child, so the target is looked for upwards from it.
    // Scenery without one just shows the impact.
    if (auto* shootable = struck.GetGameObject().GetComponentInParent<Interfaces::IShootable>())
        shootable->ApplyDamage(_damage, self.Forward() * KnockBack);

    if (Platform::GameObject* trail = _projectileInstance.Get()) Platform::Destroy(trail, Lifetime);
    if (impact) Platform::Destroy(impact, ImpactLifetime);
    Platform::Destroy(&GetGameObject());
}

} // namespace Game::Scripts::Behaviours
