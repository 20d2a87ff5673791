// Trigger overlaps: exact touch tests against a trigger's broadphase candidates, and sweeps along
// the path of a body that moved far enough in a step to skip a thin trigger.
#include <vector>

#include "PhysicsInternal.h"
#include "platform/physics/Physics.h"

namespace Platform {

using namespace PhysicsDetail;

namespace {

// Whether a convex sweep of the mask may meet anything, from boxes that hold its broadphase walk.
bool SweepMayMeet(const WorldState& s, int mask, const btConvexShape& shape, const btTransform& from, const btTransform& to) {
    btVector3 shapeLo, shapeHi, lo, hi;
    if (from.getBasis() == to.getBasis()) {
        // No turn: the shape's box as it stands (the turn the sweep computes from equal rotations
        // is rounding, well inside a hundredth of the box).
        shape.getAabb(from, shapeLo, shapeHi);
        shapeLo -= from.getOrigin();
        shapeHi -= from.getOrigin();
        PathBox(from.getOrigin(), to.getOrigin(), shapeLo, shapeHi, btScalar(0.01) * (shapeHi - shapeLo).length(), lo, hi);
        return s.MayMeet(mask, lo, hi);
    }
    // Turning: first the shape's motion disc grown by a full turn, which holds any turn's box...
    const btScalar reach = shape.getAngularMotionDisc() * (1 + SIMD_2_PI);
    const btVector3 ball(reach, reach, reach);
    PathBox(from.getOrigin(), to.getOrigin(), -ball, ball, 0, lo, hi);
    if (!s.MayMeet(mask, lo, hi)) return false;
    // ...then the box the sweep itself computes.
    btVector3 linear, angular;
    btTransformUtil::calculateVelocity(from, to, 1.0f, linear, angular);
    btTransform turn = btTransform::getIdentity();
    turn.setRotation(from.getRotation());
    shape.calculateTemporalAabb(turn, btVector3(0, 0, 0), angular, 1.0f, shapeLo, shapeHi);
    PathBox(from.getOrigin(), to.getOrigin(), shapeLo, shapeHi, 0, lo, hi);
    return s.MayMeet(mask, lo, hi);
}

} // namespace

namespace PhysicsDetail {

bool WorldState::TouchPair(const btCollisionObjectWrapper& self, const btCollisionObjectWrapper& other) {
    struct Touch final : btManifoldResult {
        using btManifoldResult::btManifoldResult;
        bool touched = false;
        void addContactPoint(const btVector3&, const btVector3&, btScalar depth) override {
            if (depth <= 0) touched = true;
        }
    };
    btCollisionAlgorithm* algorithm = touchDispatcher.findAlgorithm(&self, &other, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
    if (!algorithm) return false;
    Touch touch(&self, &other);
    algorithm->processCollision(&self, &other, world.getDispatchInfo(), &touch);
    algorithm->~btCollisionAlgorithm();
    touchDispatcher.freeCollisionAlgorithm(algorithm);
    return touch.touched;
}

void WorldState::TouchTest(ColliderRec& ghost, const btCollisionObject* other) {
    struct Callback final : btCollisionWorld::ContactResultCallback {
        const btCollisionObject* self;
        std::vector<std::pair<const btCollisionObject*, int>>* out;
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                                 const btCollisionObjectWrapper* w1, int, int index1) override {
            if (cp.getDistance() > 0) return 0;
            if (w0->getCollisionObject() == self) out->emplace_back(w1->getCollisionObject(), index1);
            else out->emplace_back(w0->getCollisionObject(), index0);
            return 0;
        }
    } cb;
    cb.self = ghost.object.get();
    cb.out = &touchScratch;
    touchScratch.clear();
    const btCollisionShape* otherShape = other->getCollisionShape();
    if (otherShape->isCompound()) {
        // A body made of several colliders: each child is tested on its own. Going through the
        // compound would hand box children to Bullet's box-box algorithm, which makes no contact
        // manifold for a pair the dispatcher turns down (every pair with a trigger), so the
        // compound never touched anything.
        const btCollisionObject* self = ghost.object.get();
        btCollisionObjectWrapper selfWrap(nullptr, self->getCollisionShape(), self, self->getWorldTransform(), -1, -1);
        btVector3 selfLo, selfHi;
        self->getCollisionShape()->getAabb(self->getWorldTransform(), selfLo, selfHi);
        const auto& compound = *static_cast<const btCompoundShape*>(otherShape);
        for (int i = 0, n = compound.getNumChildShapes(); i < n; ++i) {
            const btCollisionShape* childShape = compound.getChildShape(i);
            const btTransform childPose = other->getWorldTransform() * compound.getChildTransform(i);
            btVector3 lo, hi;
            childShape->getAabb(childPose, lo, hi);
            if (!TestAabbAgainstAabb2(selfLo, selfHi, lo, hi)) continue;
            btCollisionObjectWrapper childWrap(nullptr, childShape, other, childPose, -1, i);
            if (TouchPair(selfWrap, childWrap)) touchScratch.emplace_back(other, i);
        }
    } else {
        // Boxes apart (they hold the shapes with their margins): no touching point to find.
        const btCollisionObject* self = ghost.object.get();
        btVector3 selfLo, selfHi, lo, hi;
        self->getCollisionShape()->getAabb(self->getWorldTransform(), selfLo, selfHi);
        otherShape->getAabb(other->getWorldTransform(), lo, hi);
        if (!TestAabbAgainstAabb2(selfLo, selfHi, lo, hi)) {
            // nothing
        } else if (self->getCollisionShape()->isConvex() && otherShape->isConvex()) {
            btCollisionObjectWrapper selfWrap(nullptr, self->getCollisionShape(), self, self->getWorldTransform(), -1, -1);
            btCollisionObjectWrapper otherWrap(nullptr, otherShape, other, other->getWorldTransform(), -1, -1);
            if (TouchPair(selfWrap, otherWrap)) touchScratch.emplace_back(other, -1);
        } else {
            // A mesh: Bullet's own pair test, which reports the triangles touched.
            world.contactPairTest(ghost.object.get(), const_cast<btCollisionObject*>(other), cb);
        }
    }
    for (size_t i = 0; i < touchScratch.size(); ++i) {
        const auto& [o, child] = touchScratch[i];
        if (i > 0 && touchScratch[i - 1].second == child) continue; // several points on one shape
        ColliderRec* oc = Resolve(o, child);
        if (oc && oc != &ghost) pairs.push_back(PairKey(ghost.id, oc->id, true));
    }
}

void WorldState::Sweep(BodyRec& b, ColliderRec& c, int swept) {
    struct Callback final : btCollisionWorld::ConvexResultCallback {
        const WorldState* world;
        const ColliderRec* sweeper;
        const BodyRec* body;
        std::vector<uint64_t>* out;
        bool anything; // a trigger sweeping meets every collider; a solid only meets triggers
        bool needsCollision(btBroadphaseProxy* p) const override {
            if (!(p->m_collisionFilterGroup & m_collisionFilterMask) || !(m_collisionFilterGroup & p->m_collisionFilterMask))
                return false;
            const Owner* o = OwnerOf(p);
            if (!o || o->body == body) return false;
            return anything || IsGhost(static_cast<const btCollisionObject*>(p->m_clientObject));
        }
        btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool) override {
            const int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            if (const ColliderRec* oc = world->Resolve(r.m_hitCollisionObject, child))
                out->push_back(PairKey(sweeper->id, oc->id, true));
            return m_closestHitFraction; // keep going: every trigger on the way counts
        }
    } cb;
    cb.world = this;
    cb.sweeper = &c;
    cb.body = &b;
    cb.out = &pairs;
    cb.anything = c.trigger;
    const int layer = c.trigger ? c.layer : b.layer;
    cb.m_collisionFilterGroup = LayerBit(layer);
    cb.m_collisionFilterMask = Physics::LayerCollisionMask(layer) & ~swept;
    if (cb.m_collisionFilterMask == 0) return;
    const btTransform from = b.prevWorld * c.localToBody;
    const btTransform to = b.rigid->getWorldTransform() * c.localToBody;
    const auto* shape = static_cast<const btConvexShape*>(c.shape.get());
    ++sweeps;
    if (!SweepMayMeet(*this, cb.m_collisionFilterMask, *shape, from, to)) return; // nothing it may meet is near
    world.convexSweepTest(shape, from, to, cb);
}

} // namespace PhysicsDetail

} // namespace Platform
