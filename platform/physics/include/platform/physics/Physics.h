#pragma once
// Scene queries and the project's physics settings. Queries run against the state of the last
// physics step (plus colliders added since), as the game sees it from FixedUpdate.
#include <glm/glm.hpp>
#include <limits>
#include <vector>

#include "platform/core/Layers.h"
#include "platform/physics/PhysicsTypes.h"

namespace Platform {

class Physics {
public:
    static constexpr int IgnoreRaycastLayer = 1 << 2;
    static constexpr int DefaultRaycastLayers = ~IgnoreRaycastLayer;
    static constexpr int AllLayers = ~0;
    static constexpr float Infinity = std::numeric_limits<float>::infinity();

    // The current engine's gravity (default (0, -9.81, 0)).
    static glm::vec3 Gravity();
    static void SetGravity(const glm::vec3& gravity);

    // Project settings of the running engine; a new engine starts from the defaults.
    static bool QueriesHitTriggers(); // what QueryTriggerInteraction::UseGlobal means; false by default
    static void SetQueriesHitTriggers(bool hit);
    // The layer collision matrix: every pair of layers collides until told otherwise. Ignored pairs
    // neither collide nor report trigger overlaps.
    static void IgnoreLayerCollision(int layer1, int layer2, bool ignore = true);
    static bool GetIgnoreLayerCollision(int layer1, int layer2);
    // The layers that `layer` collides with, as a mask (0 for a layer out of range).
    static int LayerCollisionMask(int layer);

    // The first collider the ray hits. `direction` need not be unit length (a zero one hits nothing).
    static bool Raycast(const glm::vec3& origin, const glm::vec3& direction, RaycastHit& hit,
                        float maxDistance = Infinity, int layerMask = DefaultRaycastLayers,
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static bool Raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance = Infinity,
                        int layerMask = DefaultRaycastLayers,
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    // The first collider a sphere moving from `origin` along `direction` touches. Colliders the
    // sphere already overlaps at `origin` are not reported. `hit.distance` is how far the centre
    // travelled; `hit.point` lies on the collider's surface.
    static bool SphereCast(const glm::vec3& origin, float radius, const glm::vec3& direction, RaycastHit& hit,
                           float maxDistance = Infinity, int layerMask = DefaultRaycastLayers,
                           QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    // Every collider touching or inside the sphere, each once, in a stable order.
    static std::vector<Collider*> OverlapSphere(const glm::vec3& position, float radius, int layerMask = AllLayers,
                                                QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

    // Pushes transform edits made since the last step to the simulation now (steps do it anyway).
    static void SyncTransforms();

    // Bumped whenever the layer matrix changes; the world re-filters its objects when it sees a new
    // value.
    static unsigned MatrixVersion();
};

} // namespace Platform
