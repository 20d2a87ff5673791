// The world, its step and the engine system. The world's other pieces, a concept a file:
// PhysicsWorldColliders.cpp (collider records and their shapes), PhysicsWorldBodies.cpp (bodies
// and pose sync), PhysicsWorldJoints.cpp, PhysicsWorldTriggers.cpp (trigger touch tests and
// sweeps), PhysicsWorldContacts.cpp (this step's pairs, compared and dispatched) and
// PhysicsWorldQueries.cpp; what they share is in PhysicsInternal.h.
#include "platform/physics/PhysicsWorld.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "PhysicsInternal.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/EngineLog.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/SphereCollider.h"

namespace Platform {

using namespace PhysicsDetail;

namespace PhysicsDetail {

// ---- world --------------------------------------------------------------------------------------

void World::updateAabbs() {
    // Runs over every collision object but recomputes a box only where the pose or the
    // interpolation pose differs from those recorded at the last refresh. Both are compared
    // because Bullet can stretch a rigid body's box over the interpolation pose too. A change of
    // shape shows in neither pose, so code that changes one must clear `boxKnown`, as
    // AddBodyToWorld and SyncPoses do.
    for (int i = 0; i < m_collisionObjects.size(); ++i) {
        btCollisionObject* o = m_collisionObjects[i];
        if (!m_forceUpdateAllAabbs && !o->isActive()) continue;
        if (auto* owner = static_cast<Owner*>(o->getUserPointer())) {
            const btTransform& pose = o->getWorldTransform();
            const btTransform& motion = o->getInterpolationWorldTransform();
            if (owner->boxKnown && SameTransform(owner->boxPose, pose) && SameTransform(owner->boxMotion, motion)) continue;
            owner->boxPose = pose;
            owner->boxMotion = motion;
            owner->boxKnown = true;
        }
        // Objects without an owner have no recorded poses, so they are refreshed on every call.
        updateSingleAabb(o);
    }
}

WorldState::WorldState() {
    world.setGravity(ToBt(gravity));
    world.setForceUpdateAllAabbs(false); // sleeping bodies and scenery keep their boxes; moved scenery is updated by hand
    // Pairs of moved boxes are found in one walk of the trees per step, not one walk per moved box.
    broadphase.m_deferedcollide = true;
    btOverlappingPairCache* cache = broadphase.getOverlappingPairCache();
    cache->setOverlapFilterCallback(&filter);
    cache->setInternalGhostPairCallback(&ghostCallback);
    matrixVersion = Physics::MatrixVersion();
    // The create function for hull against hull serves as the mark of Bullet's general convex
    // algorithm: each pair of shape types that the config answers with the same function gets
    // `overlapConvex`, and the other pairs are left alone.
    btCollisionAlgorithmCreateFunc* convexConvex = config.getClosestPointsAlgorithmCreateFunc(CONVEX_HULL_SHAPE_PROXYTYPE, CONVEX_HULL_SHAPE_PROXYTYPE);
    for (int a = 0; a < MAX_BROADPHASE_COLLISION_TYPES; ++a)
        for (int b = 0; b < MAX_BROADPHASE_COLLISION_TYPES; ++b)
            if (config.getClosestPointsAlgorithmCreateFunc(a, b) == convexConvex) touchDispatcher.registerClosestPointsCreateFunc(a, b, &overlapConvex);
}

// Constraints go first because they refer to the bodies, and everything leaves the Bullet world
// before the records that own it are freed. Each component's `_rec` is cleared so that one
// outliving the world holds no pointer to a freed record.
WorldState::~WorldState() {
    for (auto& j : joints) {
        if (j->constraint) world.removeConstraint(j->constraint.get());
        if (j->component) j->component->_rec = nullptr;
    }
    joints.clear();
    for (auto& b : bodies) {
        if (b->inWorld) world.removeRigidBody(b->rigid.get());
        b->inWorld = false;
        if (b->component) b->component->_rec = nullptr;
    }
    for (auto& c : slots) {
        if (!c) continue;
        if (c->inWorld) world.removeCollisionObject(c->object.get());
        if (c->component) c->component->_rec = nullptr;
    }
    slots.clear();
    bodies.clear();
}

// ---- the objects by layer -----------------------------------------------------------------------

void PathBox(const btVector3& from, const btVector3& to, const btVector3& shapeLo, const btVector3& shapeHi, btScalar slack,
             btVector3& lo, btVector3& hi) {
    // The margin grows with the length of the path: with a slack of 0 and a path of length 10 it
    // is 0.01 + 0.01 = 0.02. If that path runs along x from 0 to 10 and the shape spans -0.5 to
    // 0.5, the box spans -0.52 to 10.52.
    slack += btScalar(0.01) + btScalar(1e-3) * (to - from).length();
    const btVector3 extent(slack, slack, slack);
    lo = from;
    hi = from;
    lo.setMin(to);
    hi.setMax(to);
    lo += shapeLo - extent;
    hi += shapeHi + extent;
}

// A group of 0, which a body without solid colliders gets, enters no list.
void WorldState::Enter(const btCollisionObject* o, int group) {
    for (int layer = 0; layer < 32; ++layer)
        if (group & static_cast<int>(1u << layer)) inLayer[layer].push_back(o);
}

// Must be given the same group as Enter, or a list keeps a pointer to an object that has left.
void WorldState::Leave(const btCollisionObject* o, int group) {
    for (int layer = 0; layer < 32; ++layer)
        if (group & static_cast<int>(1u << layer)) std::erase(inLayer[layer], o);
}

// A quick test ahead of costlier work: false means that no listed object in the mask's layers has
// a box touching lo..hi, while true only means that one might. An empty mask gives false.
bool WorldState::MayMeet(int mask, const btVector3& lo, const btVector3& hi) const {
    constexpr size_t MostObjects = 24;
    const auto bits = static_cast<uint32_t>(mask);
    size_t count = 0;
    // `rest & (rest - 1)` clears the lowest set bit, so a mask of binary 1010 visits layers 1 and
    // 3.
    for (uint32_t rest = bits; rest; rest &= rest - 1) count += inLayer[static_cast<size_t>(std::countr_zero(rest))].size();
    // With more objects than this the answer is true without looking at a box, which bounds the
    // cost of the loop below.
    if (count > MostObjects) return true;
    for (uint32_t rest = bits; rest; rest &= rest - 1) {
        for (const btCollisionObject* o : inLayer[static_cast<size_t>(std::countr_zero(rest))]) {
            // The box the broadphase itself tests: its leaf's, which holds the object's box.
            const auto* proxy = static_cast<const btDbvtProxy*>(o->getBroadphaseHandle());
            // Without a leaf there is no box to rule the object out, so the answer has to be true.
            if (!proxy || !proxy->leaf) return true;
            const btVector3& mins = proxy->leaf->volume.Mins();
            const btVector3& maxs = proxy->leaf->volume.Maxs();
            if (mins.x() <= hi.x() && maxs.x() >= lo.x() && mins.y() <= hi.y() && maxs.y() >= lo.y() && mins.z() <= hi.z() &&
                maxs.z() >= lo.z())
                return true;
        }
    }
    return false;
}

// ---- bringing Bullet up to date -----------------------------------------------------------------

void WorldState::Refilter() {
    // Re-adding an object drops its broadphase pairs; they come back through the filter.
    for (auto& c : slots)
        if (c && c->inWorld) {
            RemoveObject(*c);
            AddObject(*c);
        }
    for (auto& b : bodies)
        if (b->inWorld) {
            // AddBodyToWorld also wakes the body, so a changed layer matrix sets resting dynamic
            // bodies moving again.
            RemoveBodyFromWorld(*b);
            AddBodyToWorld(*b);
        }
}

void WorldState::Poll() {
    // Edits of component fields and of the hierarchy: cheap comparisons, rebuilt at the flush.
    for (auto& cp : slots) {
        if (!cp || cp->dirty) continue;
        ColliderRec& c = *cp;
        const Collider& col = *c.component;
        const Transform& t = col.GetTransform();
        const auto params = col.ShapeParams();
        // The parameters and centre are compared bit by bit, so a NaN that stays the same does not
        // count as an edit every step.
        if (col.isTrigger != c.trigger || static_cast<int>(col.Kind()) != c.kind ||
            std::memcmp(params.data(), c.params.data(), sizeof(float) * params.size()) != 0 ||
            std::memcmp(&col.center, &c.center, sizeof(glm::vec3)) != 0 || col.GetGameObject().Layer() != c.layer ||
            t.Parent() != c.parent || t.LossyScale() != c.scale)
            MarkDirty(c);
    }
    for (auto& bp : bodies) {
        BodyRec& b = *bp;
        const Rigidbody& rb = *b.component;
        const Transform& t = rb.GetTransform();
        if (t.Parent() != b.parent) {
            b.parent = t.Parent();
            bodyOrderDirty = true;
            for (auto& c : slots) // its colliders' poses relative to it, and maybe their body, changed
                if (c && c->component->GetTransform().IsChildOf(t)) MarkDirty(*c);
        }
        if (rb.GetGameObject().Layer() != b.layer) {
            b.layer = rb.GetGameObject().Layer();
            // Bullet takes the group and mask when the body is added, so a new layer needs a
            // removal and a fresh add.
            if (b.inWorld) {
                RemoveBodyFromWorld(b);
                AddBodyToWorld(b);
            }
        }
    }
}

// The order matters: colliders come before bodies, since RebuildBody assembles its shape from
// theirs, and joints come last, once the bodies are rebuilt.
void WorldState::Flush(bool applyBodySettings) {
    if (Physics::MatrixVersion() != matrixVersion) {
        matrixVersion = Physics::MatrixVersion();
        Refilter();
    }
    if (!dirty.empty()) {
        // The list is moved out so that a collider queued during a rebuild does not disturb this
        // loop. Such a collider stays in `dirty` for the next flush, and the old storage is then
        // not put back over it.
        auto work = std::move(dirty);
        dirty.clear();
        for (ColliderRec* c : work) {
            c->queued = false;
            if (c->dirty) Rebuild(*c);
        }
        work.clear();
        if (dirty.empty()) dirty = std::move(work); // keep the capacity
    }
    if (!dirtyBodies.empty()) {
        // The size is read again on each turn, so a body queued while the loop runs is still
        // reached before the list is cleared.
        for (size_t i = 0; i < dirtyBodies.size(); ++i) {
            BodyRec& b = *dirtyBodies[i];
            b.queued = false;
            if (b.shapeDirty) RebuildBody(b);
        }
        dirtyBodies.clear();
    }
    if (applyBodySettings)
        for (auto& b : bodies) ApplyState(*b, false);
    if (bodyOrderDirty) SortBodies();
    if (jointsPending) BuildJoints();
}

// Brings one body up to date between steps. Edits to its mass, drag, gravity or kinematic fields
// queue nothing, so ApplyState compares them here. Poll is not run, so collider edits that only it
// would notice wait for its next run.
void WorldState::PrepareBody(BodyRec& b) {
    if (!dirty.empty() || !dirtyBodies.empty() || jointsPending || Physics::MatrixVersion() != matrixVersion) Flush();
    ApplyState(b, false);
}

} // namespace PhysicsDetail

// ---- the engine system --------------------------------------------------------------------------

PhysicsWorld::PhysicsWorld() : _s(std::make_unique<WorldState>()) {}

// Defined here because the unique_ptr needs the full WorldState type to delete it.
PhysicsWorld::~PhysicsWorld() = default;

glm::vec3 PhysicsWorld::Gravity() const { return _s->gravity; }

void PhysicsWorld::SetGravity(const glm::vec3& gravity) {
    // One bad component rejects the whole vector, so NaN or infinity never reaches the simulation
    // through here.
    if (!std::isfinite(gravity.x) || !std::isfinite(gravity.y) || !std::isfinite(gravity.z)) {
        EngineLog::Error("Physics gravity must be finite; it was left unchanged.");
        return;
    }
    // Kept as well as passed to Bullet, because ApplyState reads it when it sets up a body's
    // gravity.
    _s->gravity = gravity;
    _s->world.setGravity(ToBt(gravity)); // every body without its own gravity switch off
    for (auto& b : _s->bodies)
        if (b->inWorld && !b->kinematic && b->gravity) b->rigid->activate(true);
}

void PhysicsWorld::OnFixedStep(float dt) {
    WorldState& s = *_s;
    s.Poll();
    s.Flush();
    s.SyncPoses();
    s.world.stepSimulation(dt, 0); // exactly one step of dt: the run stays deterministic
    // Also carries the triggers along with their bodies, so it must come before the pairs are
    // computed.
    s.WriteBack();
    s.world.updateAabbs();
    // The broadphase defers its pair search, so moving boxes alone finds no new pairs; this call
    // does the walk.
    if (s.ghostCount > 0) s.world.computeOverlappingPairs(); // trigger candidates at the final poses
    s.CollectPairs();
    s.CompareAndQueue();
    s.Dispatch();
    // Counted after Dispatch, so code that runs during it still reads the previous number.
    ++s.steps;
}

// The first part of a fixed step without simulation or events. SyncPoses refreshes the boxes of
// triggers and scenery itself; those of the bodies wait for updateAabbs.
void PhysicsWorld::SyncTransforms() {
    _s->Poll();
    _s->Flush();
    _s->SyncPoses();
    _s->world.updateAabbs();
}

PhysicsWorld::Stats PhysicsWorld::GetStats() const {
    Stats st;
    st.steps = _s->steps;
    // Slots can be empty, so they are counted one by one instead of taking the size.
    for (auto& c : _s->slots)
        if (c) ++st.colliders;
    st.bodies = _s->bodies.size();
    st.triggers = _s->ghostCount;
    st.touchingPairs = _s->lastPairs.size();
    st.sweeps = _s->sweeps;
    st.eventsDispatched = _s->dispatched;
    return st;
}

void RegisterPhysicsComponents() {
    ComponentRegistry::Register<Rigidbody>("Rigidbody");
    ComponentRegistry::Register<BoxCollider>("BoxCollider");
    ComponentRegistry::Register<SphereCollider>("SphereCollider");
    ComponentRegistry::Register<CapsuleCollider>("CapsuleCollider");
    ComponentRegistry::Register<MeshCollider>("MeshCollider");
    ComponentRegistry::Register<Joint>("Joint");
}

} // namespace Platform
