/*
 * Static front for the running engine's physics. Gravity, queries and transform syncing are passed
 * straight to its PhysicsWorld, while the layer matrix and the trigger default live in a Settings
 * service here. Each real change to the matrix raises a version number, which tells the world that
 * its filters are out of date.
 */
#include "platform/physics/Physics.h"

#include <array>
#include <cstdint>

#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/physics/PhysicsWorld.h"

namespace Platform {

namespace {

struct Settings {
    // Kept symmetric: bit b of row a always equals bit a of row b, so either layer's row gives the
    // same answer for a pair.
    std::array<uint32_t, LayerMask::LayerCount> collides; // row per layer: the layers it collides with
    bool queriesHitTriggers = false;
    // Starts above the world's own initial 0, so a fresh world sees a difference at its first
    // comparison.
    unsigned version = 1;

    Settings() { collides.fill(0xFFFFFFFFu); }
};

// The collision matrix of this run; the physics world of the same run compares its version.
Settings& Current() { return Service<Settings>(); }

bool ValidLayer(int layer) { return layer >= 0 && layer < LayerMask::LayerCount; }

} // namespace

glm::vec3 Physics::Gravity() { return System<PhysicsWorld>().Gravity(); }
void Physics::SetGravity(const glm::vec3& gravity) { System<PhysicsWorld>().SetGravity(gravity); }

bool Physics::QueriesHitTriggers() { return Current().queriesHitTriggers; }
void Physics::SetQueriesHitTriggers(bool hit) { Current().queriesHitTriggers = hit; }

void Physics::IgnoreLayerCollision(int layer1, int layer2, bool ignore) {
    if (!ValidLayer(layer1) || !ValidLayer(layer2)) {
        EngineLog::Error("IgnoreLayerCollision: layers must be 0..31 (got " + std::to_string(layer1) + " and " +
                         std::to_string(layer2) + ").");
        return;
    }
    Settings& s = Current();
    // The unsigned 1 keeps the shift well defined for layer 31. Ignoring layers 8 and 9 clears bit
    // 9 in row 8 and bit 8 in row 9; when both layers are the same, both writes hit the same bit.
    const uint32_t bit1 = 1u << layer1, bit2 = 1u << layer2;
    const auto before1 = s.collides[layer1], before2 = s.collides[layer2];
    if (ignore) {
        s.collides[layer1] &= ~bit2;
        s.collides[layer2] &= ~bit1;
    } else {
        s.collides[layer1] |= bit2;
        s.collides[layer2] |= bit1;
    }
    // Repeating a setting that already holds leaves the version alone, which spares the world a
    // needless re-filter of its objects.
    if (before1 != s.collides[layer1] || before2 != s.collides[layer2]) ++s.version;
}

bool Physics::GetIgnoreLayerCollision(int layer1, int layer2) {
    // A layer out of range counts as not ignored, and unlike the setter this logs nothing.
    if (!ValidLayer(layer1) || !ValidLayer(layer2)) return false;
    return (Current().collides[layer1] & (1u << layer2)) == 0;
}

int Physics::LayerCollisionMask(int layer) {
    // A full row turns into -1 as an int, the same value as AllLayers.
    return ValidLayer(layer) ? static_cast<int>(Current().collides[layer]) : 0;
}

unsigned Physics::MatrixVersion() { return Current().version; }

bool Physics::Raycast(const glm::vec3& origin, const glm::vec3& direction, RaycastHit& hit, float maxDistance, int layerMask,
                      QueryTriggerInteraction triggers) {
    return System<PhysicsWorld>().Raycast(origin, direction, hit, maxDistance, layerMask, triggers);
}

bool Physics::Raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance, int layerMask,
                      QueryTriggerInteraction triggers) {
    // The world's query needs a record to fill; this overload drops it and keeps only the yes or
    // no.
    RaycastHit hit;
    return System<PhysicsWorld>().Raycast(origin, direction, hit, maxDistance, layerMask, triggers);
}

bool Physics::SphereCast(const glm::vec3& origin, float radius, const glm::vec3& direction, RaycastHit& hit,
                         float maxDistance, int layerMask, QueryTriggerInteraction triggers) {
    return System<PhysicsWorld>().SphereCast(origin, radius, direction, hit, maxDistance, layerMask, triggers);
}

std::vector<Collider*> Physics::OverlapSphere(const glm::vec3& position, float radius, int layerMask,
                                              QueryTriggerInteraction triggers) {
    return System<PhysicsWorld>().OverlapSphere(position, radius, layerMask, triggers);
}

void Physics::SyncTransforms() { System<PhysicsWorld>().SyncTransforms(); }

} // namespace Platform
