/*
 * Turns velocity, force and pose calls into operations on the component's Bullet body record, when
 * it has one. Enabling adds the body to the physics world; disabling or destruction removes it.
 * Without a record, velocities are kept in plain members and pushes are dropped. Vector input is
 * checked for finiteness first, then pushes share one helper that prepares and wakes the body and
 * turns kinematic ones away. Move requests are only stored here, and the pose getters report them
 * at once.
 */
#include "platform/physics/Rigidbody.h"

#include <cmath>

#include "PhysicsInternal.h"
#include "platform/core/EngineLog.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"

namespace Platform {

void Rigidbody::DeclareFields(FieldList<Rigidbody>& f) {
    f.Add("mass", &Rigidbody::mass);
    f.Add("drag", &Rigidbody::drag);
    f.Add("angularDrag", &Rigidbody::angularDrag);
    f.Add("useGravity", &Rigidbody::useGravity);
    f.Add("isKinematic", &Rigidbody::isKinematic);
}

using namespace PhysicsDetail;

namespace {

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// One NaN or infinite component rejects the whole vector; on false the caller must return before
// touching the body.
bool CheckFinite(const glm::vec3& v, const Rigidbody& rb, const char* what) {
    if (Finite(v)) return true;
    EngineLog::Error(std::string(what) + " on '" + rb.GetGameObject().Name() + "' ignored: the vector is not finite.");
    return false;
}

// The body ready for a push, or null when pushes do nothing (not simulated, or kinematic).
btRigidBody* Pushable(BodyRec* rec) {
    if (!rec) return nullptr;
    // Comes before the kinematic flag is read, so the test sees the record as PrepareBody leaves
    // it.
    rec->world->PrepareBody(*rec);
    if (rec->kinematic) return nullptr;
    rec->rigid->activate(true); // a sleeping body ignores pushes
    return rec->rigid.get();
}

// Bullet stores the inverse mass, with 0 for a body that can't be pushed: 0.25 gives 4, and 0
// gives 0 instead of a division by zero.
float MassOf(const btRigidBody& r) { return r.getInvMass() > 0 ? 1.0f / r.getInvMass() : 0.0f; }

} // namespace

// Leftover move flags would make Position() and Rotation() report the previous use's target. The
// declared fields and _rec are left alone.
void Rigidbody::OnReuse() {
    _velocity = glm::vec3(0.0f);
    _angularVelocity = glm::vec3(0.0f);
    _hasMovePosition = _hasMoveRotation = false;
    _pathSweptLayers = 0;
    _movePosition = glm::vec3(0.0f);
    _moveRotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

Rigidbody::~Rigidbody() {
    // The world may be gone by teardown, hence FindSystem and a null check.
    if (_rec)
        if (PhysicsWorld* world = FindSystem<PhysicsWorld>()) world->RemoveBody(*this);
}

void Rigidbody::OnEnable() { System<PhysicsWorld>().AddBody(*this); }

void Rigidbody::OnDisable() {
    if (PhysicsWorld* world = FindSystem<PhysicsWorld>()) world->RemoveBody(*this);
}

glm::vec3 Rigidbody::Velocity() const { return _rec ? ToGlm(_rec->rigid->getLinearVelocity()) : _velocity; }

void Rigidbody::SetVelocity(const glm::vec3& v) {
    if (!CheckFinite(v, *this, "SetVelocity")) return;
    if (!_rec) {
        _velocity = v;
        return;
    }
    // The factor scales each axis, so a locked one stays still: with (1, 0, 1), a velocity of (3,
    // 5, 2) becomes (3, 0, 2).
    if (btRigidBody* r = Pushable(_rec)) r->setLinearVelocity(ToBt(v) * r->getLinearFactor());
}

glm::vec3 Rigidbody::AngularVelocity() const { return _rec ? ToGlm(_rec->rigid->getAngularVelocity()) : _angularVelocity; }

void Rigidbody::SetAngularVelocity(const glm::vec3& w) {
    if (!CheckFinite(w, *this, "SetAngularVelocity")) return;
    if (!_rec) {
        _angularVelocity = w;
        return;
    }
    if (btRigidBody* r = Pushable(_rec)) r->setAngularVelocity(ToBt(w) * r->getAngularFactor());
}

// With mass 2 and a vector of length 10, Force accelerates by 5 and Impulse adds a velocity of 5
// at once. Acceleration and VelocityChange give 10 whatever the mass: the first multiplies by the
// mass to cancel Bullet's division, the second writes the velocity and so must apply the linear
// factor itself.
void Rigidbody::AddForce(const glm::vec3& force, ForceMode mode) {
    if (!CheckFinite(force, *this, "AddForce")) return;
    btRigidBody* r = Pushable(_rec);
    if (!r) return;
    const btVector3 f = ToBt(force);
    switch (mode) {
    case ForceMode::Force: r->applyCentralForce(f); break; // integrated over the next step
    case ForceMode::Acceleration: r->applyCentralForce(f * MassOf(*r)); break;
    case ForceMode::Impulse: r->applyCentralImpulse(f); break;
    case ForceMode::VelocityChange: r->setLinearVelocity(r->getLinearVelocity() + f * r->getLinearFactor()); break;
    }
}

void Rigidbody::AddRelativeForce(const glm::vec3& force, ForceMode mode) { AddForce(Rotation() * force, mode); }

void Rigidbody::AddForceAtPosition(const glm::vec3& force, const glm::vec3& position, ForceMode mode) {
    if (!CheckFinite(force, *this, "AddForceAtPosition") || !CheckFinite(position, *this, "AddForceAtPosition")) return;
    btRigidBody* r = Pushable(_rec);
    if (!r) return;
    // Bullet takes the point as an offset from the centre of mass.
    const btVector3 offset = ToBt(position) - r->getCenterOfMassPosition();
    const btVector3 f = ToBt(force);
    switch (mode) {
    case ForceMode::Force: r->applyForce(f, offset); break;
    case ForceMode::Acceleration: r->applyForce(f * MassOf(*r), offset); break;
    case ForceMode::Impulse: r->applyImpulse(f, offset); break;
    // Scaling by mass makes the linear change equal f, but the spin it adds still depends on the
    // body's inertia.
    case ForceMode::VelocityChange: r->applyImpulse(f * MassOf(*r), offset); break;
    }
}

void Rigidbody::AddTorque(const glm::vec3& torque, ForceMode mode) {
    if (!CheckFinite(torque, *this, "AddTorque")) return;
    btRigidBody* r = Pushable(_rec);
    if (!r) return;
    const btVector3 t = ToBt(torque);
    switch (mode) {
    case ForceMode::Force: r->applyTorque(t); break;
    case ForceMode::Impulse: r->applyTorqueImpulse(t); break;
    // The mass-free modes change the spin directly (Acceleration as one fixed step's worth).
    case ForceMode::Acceleration:
        // With a fixed step of 0.02, a torque of 50 adds a spin of 1.
        r->setAngularVelocity(r->getAngularVelocity() + t * r->getAngularFactor() * Time::FixedDeltaTime());
        break;
    case ForceMode::VelocityChange: r->setAngularVelocity(r->getAngularVelocity() + t * r->getAngularFactor()); break;
    }
}

void Rigidbody::AddExplosionForce(float explosionForce, const glm::vec3& position, float radius, float upwardsModifier,
                                  ForceMode mode) {
    // Bad scalars are dropped without a log entry; only a bad position reports an error.
    if (!std::isfinite(explosionForce) || !std::isfinite(radius) || !std::isfinite(upwardsModifier) ||
        !CheckFinite(position, *this, "AddExplosionForce"))
        return;
    if (!_rec) return;
    const glm::vec3 body = Position();
    const float distance = glm::length(body - position);
    if (radius > 0 && distance > radius) return;
    // Falls off linearly: radius 10 at distance 4 gives 0.6. A zero or negative radius means full
    // strength at any distance. Distance is taken from the real centre, not the lowered one.
    const float falloff = radius > 0 ? 1.0f - distance / radius : 1.0f;
    // The upwards modifier lowers the apparent centre, tilting the push upwards.
    glm::vec3 dir = body - (position - glm::vec3(0.0f, upwardsModifier, 0.0f));
    const float len = glm::length(dir);
    // A body sitting on the apparent centre has no direction to normalise, so it is pushed
    // straight up.
    dir = len > 1e-6f ? dir / len : glm::vec3(0.0f, 1.0f, 0.0f);
    AddForce(dir * (explosionForce * falloff), mode);
}

void Rigidbody::MovePosition(const glm::vec3& position) {
    if (!CheckFinite(position, *this, "MovePosition")) return;
    _movePosition = position;
    _hasMovePosition = true;
}

void Rigidbody::MoveRotation(const glm::quat& rotation) {
    // Any NaN or infinity makes the sum non-finite, so one test covers all four components. A
    // near-zero quaternion has no direction to normalise.
    if (!std::isfinite(rotation.x + rotation.y + rotation.z + rotation.w) || glm::dot(rotation, rotation) < 1e-12f) {
        EngineLog::Error("MoveRotation on '" + GetGameObject().Name() + "' ignored: not a rotation.");
        return;
    }
    _moveRotation = glm::normalize(rotation);
    _hasMoveRotation = true;
}

// A pending move target wins over the simulated pose, and the Transform is the fallback without a
// record. AddExplosionForce therefore measures from the target once MovePosition has been called.
glm::vec3 Rigidbody::Position() const {
    if (_hasMovePosition) return _movePosition;
    if (_rec) return ToGlm(_rec->rigid->getWorldTransform().getOrigin());
    return GetTransform().Position();
}

glm::quat Rigidbody::Rotation() const {
    if (_hasMoveRotation) return _moveRotation;
    if (_rec) return ToGlm(_rec->rigid->getWorldTransform().getRotation());
    return GetTransform().Rotation();
}

void Rigidbody::WakeUp() {
    if (_rec && _rec->inWorld && !_rec->kinematic) _rec->rigid->activate(true);
}

void Rigidbody::Sleep() {
    if (!_rec || _rec->kinematic) return;
    btRigidBody& r = *_rec->rigid;
    // Velocities are cleared before sleeping so the body doesn't resume its old motion when woken.
    r.setLinearVelocity(btVector3(0, 0, 0));
    r.setAngularVelocity(btVector3(0, 0, 0));
    r.setActivationState(ISLAND_SLEEPING);
}

bool Rigidbody::IsSleeping() const { return _rec && !_rec->kinematic && !_rec->rigid->isActive(); }

} // namespace Platform
