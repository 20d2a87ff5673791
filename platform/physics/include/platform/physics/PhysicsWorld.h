#pragma once
// The engine's Bullet world. Each fixed step, after FixedUpdate, it
//   1. brings Bullet up to date with the components (new, removed and edited colliders and bodies,
//      kinematic and static poses, dynamic bodies the game moved by hand),
//   2. steps Bullet exactly once by the fixed step (the run stays deterministic),
//   3. writes the poses of moving dynamic bodies back to their transforms,
//   4. collects this step's touching pairs (solid contacts from the contact manifolds; trigger
//      overlaps by exact tests against the triggers' broadphase candidates, a body made of several
//      colliders part by part, plus sweeps for bodies
//      that moved further than half their own size, so a fast body cannot skip a thin trigger),
//   5. compares them with the last step's pairs and dispatches the differences: trigger exits,
//      trigger enters, collision exits, collision enters, each pair once, to every enabled
//      component of both objects (and of the rigidbody's object when the collider sits on a
//      child).
// Components created or destroyed by a callback take effect after the dispatch; a collider that a
// callback disables or destroys takes part in no further callbacks of that dispatch.
//
// Contacts are reported for every pair Bullet computes: dynamic with anything, and kinematic with
// static or kinematic colliders as well (a kinematic car hitting a static building reports it).
#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/physics/PhysicsTypes.h"

namespace Platform {

class Collider;
class Rigidbody;
class Joint;

namespace PhysicsDetail {
struct WorldState;
}

class PhysicsWorld final : public EngineSystem {
public:
    static constexpr glm::vec3 DefaultGravity{0.0f, -9.81f, 0.0f};
    // Shapes closer than this count as touching for collision events (resting contacts hover
    // around zero and must not flicker).
    static constexpr float ContactOffset = 0.01f;

    PhysicsWorld();
    ~PhysicsWorld() override;

    glm::vec3 Gravity() const;
    void SetGravity(const glm::vec3& gravity);

    void OnFixedStep(float dt) override;
    int Order() const override { return SystemOrder::Physics; }

    // Applies pending additions, removals and edits, and pushes transform poses to Bullet now.
    void SyncTransforms();

    bool Raycast(const glm::vec3& origin, const glm::vec3& direction, RaycastHit& hit, float maxDistance, int layerMask,
                 QueryTriggerInteraction triggers);
    bool SphereCast(const glm::vec3& origin, float radius, const glm::vec3& direction, RaycastHit& hit, float maxDistance,
                    int layerMask, QueryTriggerInteraction triggers);
    std::vector<Collider*> OverlapSphere(const glm::vec3& position, float radius, int layerMask,
                                         QueryTriggerInteraction triggers);

    struct Stats {
        int64_t steps = 0;
        size_t colliders = 0;   // registered (enabled) colliders
        size_t bodies = 0;      // registered bodies
        size_t triggers = 0;    // triggers in the simulation
        size_t touchingPairs = 0;
        size_t sweeps = 0;      // tunnelling sweeps run in the last step
        int64_t eventsDispatched = 0;
    };
    Stats GetStats() const;

    // Called by the components.
    void AddCollider(Collider& collider);
    void RemoveCollider(Collider& collider);
    void AddBody(Rigidbody& body);
    void RemoveBody(Rigidbody& body);
    void AddJoint(Joint& joint);
    void RemoveJoint(Joint& joint);

    PhysicsDetail::WorldState& State() { return *_s; }

private:
    std::unique_ptr<PhysicsDetail::WorldState> _s;
};

// Registers the physics components with the scene loader.
void RegisterPhysicsComponents();

} // namespace Platform
