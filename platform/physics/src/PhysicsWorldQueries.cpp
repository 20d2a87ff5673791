// Queries: ray casts, sphere casts and sphere overlaps against the layers of a mask.
#include <algorithm>
#include <cmath>
#include <vector>

#include "PhysicsInternal.h"
#include "platform/physics/Physics.h"

namespace Platform {

using namespace PhysicsDetail;

namespace {

// An explicit choice by the caller wins; only UseGlobal falls through to the global setting.
bool HitsTriggers(QueryTriggerInteraction q) {
    switch (q) {
    case QueryTriggerInteraction::Collide: return true;
    case QueryTriggerInteraction::Ignore: return false;
    case QueryTriggerInteraction::UseGlobal: break;
    }
    return Physics::QueriesHitTriggers();
}

} // namespace

namespace PhysicsDetail {

// Limits a cast to the distance from the origin to the farthest corner of the world's box, plus 1.
// For a box from -10 to 10 on each axis and an origin at its center that is about 18.3, so an
// infinite cast stops there and one of 5 keeps its 5.
float WorldState::ClampRay(const glm::vec3& origin, float maxDistance) const {
    // Casting to infinity would cost the hit fraction all its precision: stop past the world's edge.
    btVector3 lo, hi;
    broadphase.getBroadphaseAabb(lo, hi);
    const glm::vec3 l = ToGlm(lo), h = ToGlm(hi);
    // On each axis the farther of the two sides counts, which also holds for an origin outside the
    // box.
    const glm::vec3 far = glm::max(glm::abs(l - origin), glm::abs(h - origin));
    const float reach = glm::length(far) + 1.0f;
    // If the reach itself is not finite, a fixed limit still keeps the end point of the cast
    // finite.
    return std::isfinite(reach) ? std::min(maxDistance, reach) : std::min(maxDistance, 1e6f);
}

} // namespace PhysicsDetail

namespace {

bool FiniteVec(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Accepts the objects a query may report: in the mask, ours, and triggers only when asked for.
bool QueryAccepts(const btBroadphaseProxy* p, int mask, bool triggers) {
    // Only the object's group is compared with the query's mask; the object's own collision mask
    // plays no part.
    if (!(p->m_collisionFilterGroup & mask)) return false;
    const auto* o = static_cast<const btCollisionObject*>(p->m_clientObject);
    if (!OwnerOf(o)) return false;
    return triggers || !IsGhost(o);
}

void FillHit(RaycastHit& hit, const ColliderRec& c, const glm::vec3& point, const glm::vec3& normal, float distance) {
    hit.point = point;
    const float len = glm::length(normal);
    // A zero normal is passed on as it is, since dividing by its length would give NaN.
    hit.normal = len > 0 ? normal / len : normal;
    hit.distance = distance;
    hit.collider = c.component;
    hit.rigidbody = c.body ? c.body->component : nullptr;
    // A hit on a part of a body reports the body's transform, while hit.collider still names the
    // exact part.
    hit.transform = hit.rigidbody ? &hit.rigidbody->GetTransform() : &c.component->GetTransform();
}

} // namespace

// Finds the nearest accepted hit along the ray. When it returns false, hit is left untouched.
bool PhysicsWorld::Raycast(const glm::vec3& origin, const glm::vec3& direction, RaycastHit& hit, float maxDistance,
                           int layerMask, QueryTriggerInteraction triggers) {
    WorldState& s = *_s;
    const float len = glm::length(direction);
    // The negated comparisons also reject NaN. An infinite maxDistance passes, because ClampRay
    // shortens it below.
    if (!FiniteVec(origin) || !FiniteVec(direction) || !(len > 1e-12f) || !(maxDistance > 0)) return false;
    s.Flush(false);
    const glm::vec3 dir = direction / len;
    const float distance = s.ClampRay(origin, maxDistance);
    struct Callback final : btCollisionWorld::RayResultCallback {
        int mask = 0;
        bool triggers = false;
        int child = -1;
        btVector3 normal{0, 0, 0};
        bool needsCollision(btBroadphaseProxy* p) const override { return QueryAccepts(p, mask, triggers); }
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
            // Bullet passes on only hits nearer than m_closestHitFraction, so lowering it each
            // time leaves the nearest hit stored at the end.
            m_closestHitFraction = r.m_hitFraction;
            m_collisionObject = r.m_collisionObject;
            // For a body made of several shapes this index is the child that Resolve needs;
            // without shape info it stays -1.
            child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            normal = normalInWorldSpace ? r.m_hitNormalLocal : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
            return r.m_hitFraction;
        }
    } cb;
    cb.mask = layerMask;
    cb.triggers = HitsTriggers(triggers);
    const btVector3 from = ToBt(origin), to = ToBt(origin + dir * distance);
    s.world.rayTest(from, to, cb);
    if (!cb.hasHit()) return false;
    const ColliderRec* c = s.Resolve(cb.m_collisionObject, cb.child);
    if (!c) return false;
    const float f = cb.m_closestHitFraction;
    // The fraction counts along the clamped distance: 0.25 of 20 is a hit at 5.
    FillHit(hit, *c, origin + dir * (distance * f), ToGlm(cb.normal), distance * f);
    return true;
}

// Reports the nearest collider that the moving sphere meets but does not already overlap at the
// start. It gathers all hits, sorts them by fraction, and takes the first one that passes a
// separate overlap test at the origin.
bool PhysicsWorld::SphereCast(const glm::vec3& origin, float radius, const glm::vec3& direction, RaycastHit& hit,
                              float maxDistance, int layerMask, QueryTriggerInteraction triggers) {
    WorldState& s = *_s;
    const float len = glm::length(direction);
    if (!FiniteVec(origin) || !FiniteVec(direction) || !(len > 1e-12f) || !(maxDistance > 0) || !(radius >= 0) ||
        !std::isfinite(radius))
        return false;
    s.Flush(false);
    const glm::vec3 dir = direction / len;
    // Only an endless cast is extended by the radius; a finite limit from the caller must not be
    // exceeded.
    const float distance = s.ClampRay(origin, maxDistance) + (std::isfinite(maxDistance) ? 0.0f : radius);
    // A radius of 0 is allowed and acts as a very small sphere.
    const btScalar sphereRadius = std::max(radius, 1e-4f);
    const btVector3 start = ToBt(origin), end = ToBt(origin + dir * distance);
    // The broadphase would offer the sweep only objects whose box the swept box meets: when no
    // object of the mask is among them there is nothing to find (most casts end here, before
    // anything is set up).
    btVector3 lo, hi;
    const btVector3 ball(sphereRadius, sphereRadius, sphereRadius); // no turn: the sphere's own box
    PathBox(start, end, -ball, ball, 0, lo, hi);
    if (!s.MayMeet(layerMask, lo, hi)) return false;
    btSphereShape sphere(sphereRadius);
    struct Callback final : btCollisionWorld::ConvexResultCallback {
        int mask = 0;
        bool triggers = false;
        std::vector<WorldState::CastHit>* out = nullptr;
        bool needsCollision(btBroadphaseProxy* p) const override { return QueryAccepts(p, mask, triggers); }
        btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
            const btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                                   : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
            out->push_back({r.m_hitCollisionObject, r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1,
                            r.m_hitFraction, r.m_hitPointLocal, n});
            return m_closestHitFraction; // gather every hit: the nearest may start inside the sphere
        }
    } cb;
    cb.mask = layerMask;
    cb.triggers = HitsTriggers(triggers);
    // The list belongs to the world state and is reused between casts to save allocations, so it
    // has to be cleared before the sweep fills it.
    cb.out = &s.castScratch;
    s.castScratch.clear();
    const btTransform from(btQuaternion::getIdentity(), start);
    const btTransform to(btQuaternion::getIdentity(), end);
    s.world.convexSweepTest(&sphere, from, to, cb);
    auto& hits = s.castScratch;
    std::sort(hits.begin(), hits.end(), [](const auto& x, const auto& y) { return x.fraction < y.fraction; });
    // A temporary object at the start pose, never added to the world, so other queries cannot find
    // it.
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(from);
    struct Overlap final : btCollisionWorld::ContactResultCallback {
        const btCollisionObject* probe = nullptr;
        int child = -1;
        bool found = false;
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                                 const btCollisionObjectWrapper*, int, int index1) override {
            // Only real penetration counts as being inside. A surface touched at exactly distance
            // 0 can still be reported as a hit.
            if (cp.getDistance() >= 0) return 0;
            // Bullet may pass the probe as either of the two objects, so the child index is taken
            // from the other one.
            const int index = w0->getCollisionObject() == probe ? index1 : index0;
            // The child has to match, so starting inside one part of a body does not hide a hit on
            // another part.
            if (index == child) found = true;
            return 0;
        }
    };
    for (const auto& h : hits) {
        const ColliderRec* c = s.Resolve(h.object, h.child);
        if (!c) continue;
        Overlap overlap;
        overlap.probe = &probe;
        overlap.child = h.child;
        s.world.contactPairTest(&probe, const_cast<btCollisionObject*>(h.object), overlap);
        if (overlap.found) continue; // already inside at the start: not a hit
        FillHit(hit, *c, ToGlm(h.point), ToGlm(h.normal), distance * h.fraction);
        return true;
    }
    return false;
}

// Lists each collider that touches the sphere once, in order of id. Input that is not finite, or a
// negative radius, gives an empty list.
std::vector<Collider*> PhysicsWorld::OverlapSphere(const glm::vec3& position, float radius, int layerMask,
                                                   QueryTriggerInteraction triggers) {
    WorldState& s = *_s;
    std::vector<Collider*> result;
    if (!FiniteVec(position) || !(radius >= 0) || !std::isfinite(radius)) return result;
    s.Flush(false);
    btSphereShape sphere(std::max(radius, 1e-4f));
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(position)));
    struct Callback final : btCollisionWorld::ContactResultCallback {
        int mask = 0;
        bool triggers = false;
        const btCollisionObject* probe = nullptr;
        std::vector<std::pair<const btCollisionObject*, int>>* out = nullptr;
        bool needsCollision(btBroadphaseProxy* p) const override { return QueryAccepts(p, mask, triggers); }
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                                 const btCollisionObjectWrapper* w1, int, int index1) override {
            // Touching at exactly distance 0 counts as an overlap here, whereas the start test in
            // SphereCast requires penetration.
            if (cp.getDistance() > 0) return 0;
            if (w0->getCollisionObject() == probe) out->emplace_back(w1->getCollisionObject(), index1);
            else out->emplace_back(w0->getCollisionObject(), index0);
            return 0;
        }
    } cb;
    cb.mask = layerMask;
    cb.triggers = HitsTriggers(triggers);
    cb.probe = &probe;
    cb.out = &s.touchScratch;
    s.touchScratch.clear();
    s.world.contactTest(&probe, cb);
    std::vector<const ColliderRec*> found;
    for (const auto& [o, child] : s.touchScratch)
        if (const ColliderRec* c = s.Resolve(o, child)) found.push_back(c);
    // One collider can yield several contact points. Sorting by id puts its entries side by side
    // for unique, and keeps the result independent of the order in which Bullet visits the
    // objects.
    std::sort(found.begin(), found.end(), [](const ColliderRec* x, const ColliderRec* y) { return x->id < y->id; });
    found.erase(std::unique(found.begin(), found.end()), found.end());
    result.reserve(found.size());
    for (const ColliderRec* c : found) result.push_back(c->component);
    return result;
}

} // namespace Platform
