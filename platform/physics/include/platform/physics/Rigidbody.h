#pragma once
// A simulated body. Its shape is made of the colliders on its object and its children (those
// without a nearer body of their own). A dynamic body moves under gravity, forces and contacts and
// writes its pose to the transform after every physics step; a kinematic body follows its transform
// (or MovePosition/MoveRotation) every step and pushes dynamic bodies out of its way.
//
// The fields are read at every physics step, and also before any push or velocity call, so
//   rb->isKinematic = false; rb->AddForce(push, ForceMode::Impulse);
// pushes the now dynamic body. Pushes and velocity calls on a kinematic body, or on one whose object
// is inactive, do nothing. A kinematic body that moves further than half its size in one step sweeps
// its path for triggers (so it cannot skip a thin one); moving it far by hand counts as such a move.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/physics/PhysicsTypes.h"

namespace Platform {

namespace PhysicsDetail {
struct BodyRec;
struct WorldState;
}

class Rigidbody final : public Component {
public:
    float mass = 1.0f;          // kilograms; values at or below zero count as a tiny mass
    float drag = 0.0f;          // linear damping per second: v *= 1 / (1 + drag * dt) each step
    float angularDrag = 0.05f;  // the same for the spin
    bool useGravity = true;
    bool isKinematic = false;

    static void DeclareFields(FieldList<Rigidbody>& f);

    ~Rigidbody() override;

    glm::vec3 Velocity() const;
    void SetVelocity(const glm::vec3& v);
    glm::vec3 AngularVelocity() const; // radians per second, world axes
    void SetAngularVelocity(const glm::vec3& w);

    void AddForce(const glm::vec3& force, ForceMode mode = ForceMode::Force);
    void AddRelativeForce(const glm::vec3& force, ForceMode mode = ForceMode::Force);
    // Pushes at a world point: off the body's centre the push also spins it.
    void AddForceAtPosition(const glm::vec3& force, const glm::vec3& position, ForceMode mode = ForceMode::Force);
    void AddTorque(const glm::vec3& torque, ForceMode mode = ForceMode::Force);
    // A push away from `position`, scaled down linearly from full strength at the centre to zero
    // at `radius` (a radius of 0 or less: full strength at any distance; bodies beyond the radius
    // get nothing). A positive upwardsModifier computes the direction as if the explosion were that
    // far below its centre, so bodies are thrown upwards more.
    void AddExplosionForce(float explosionForce, const glm::vec3& position, float radius, float upwardsModifier = 0.0f,
                           ForceMode mode = ForceMode::Force);

    // Moves the body to a pose at the next physics step: kinematic bodies sweep there (pushing what
    // is in the way), dynamic ones are placed there.
    void MovePosition(const glm::vec3& position);
    void MoveRotation(const glm::quat& rotation);

    // The body's world pose: the simulated pose, or the transform's while it is not simulated.
    glm::vec3 Position() const;
    glm::quat Rotation() const;

    // Says that the coming physics step's path of this body was already swept for the layers of
    // the mask, triggers included (a bullet casting ahead of itself): the world's own trigger sweep
    // of that step leaves those layers out, and is not made when none are left.
    void SetPathSwept(int layerMask) { _pathSweptLayers = layerMask; }

    void WakeUp();
    void Sleep();
    bool IsSleeping() const;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnReuse() override; // at rest, no move pending

private:
    friend class PhysicsWorld;
    friend struct PhysicsDetail::WorldState;
    PhysicsDetail::BodyRec* _rec = nullptr;
    // Kept while the body is not simulated (inactive object), applied when it joins.
    glm::vec3 _velocity{0.0f};
    glm::vec3 _angularVelocity{0.0f};
    int _pathSweptLayers = 0; // for the coming step only
    bool _hasMovePosition = false;
    bool _hasMoveRotation = false;
    glm::vec3 _movePosition{0.0f};
    glm::quat _moveRotation{1.0f, 0.0f, 0.0f, 0.0f};
};

} // namespace Platform
