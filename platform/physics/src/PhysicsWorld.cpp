/*
 * Keeps a Bullet world in step with the engine's colliders, bodies and joints, and turns its
 * contacts into enter and exit callbacks. Components get records here; edits mark the records
 * dirty, and a flush rebuilds colliders first, then bodies, then joints, since each stage uses the
 * one before. A fixed step polls for edits, flushes, copies poses in, simulates, writes poses
 * back, gathers the touching pairs and compares them with those of the step before. Queries flush
 * too, but transforms moved since the last step reach them only through SyncTransforms.
 */
#include "platform/physics/PhysicsWorld.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "PhysicsInternal.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/EngineLog.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/SphereCollider.h"

namespace Platform {

using namespace PhysicsDetail;

namespace {

// Reads the filter group the object was added with, which is the one Enter filed it under. A
// body's layer field may already hold a newer value when the object is taken out, so Leave has to
// be given this group. Without a proxy the answer is 0, which stands for no layer.
int GroupOf(const btCollisionObject& o) {
    return o.getBroadphaseHandle() ? o.getBroadphaseHandle()->m_collisionFilterGroup : 0;
}
// A box around every box the broadphase walk of a convex sweep covers: convexSweepTest widens its
// ray by the shape's box at the start rotation, grown by its turn along the path. `slack` keeps it
// on the safe side of rounding.
void PathBox(const btVector3& from, const btVector3& to, const btVector3& shapeLo, const btVector3& shapeHi, btScalar slack,
             btVector3& lo, btVector3& hi) {
    // A path 10 units long with no extra slack grows the box by 0.01 + 0.001 * 10 = 0.02 on each
    // side. A box slightly too large costs a needless sweep; one too small would lose a real hit.
    slack += btScalar(0.01) + btScalar(1e-3) * (to - from).length();
    const btVector3 extent(slack, slack, slack);
    lo = from;
    hi = from;
    lo.setMin(to);
    hi.setMax(to);
    lo += shapeLo - extent;
    hi += shapeHi + extent;
}

// Whether a convex sweep of the mask may meet anything, from boxes that hold its broadphase walk.
bool SweepMayMeet(const WorldState& s, int mask, const btConvexShape& shape, const btTransform& from, const btTransform& to) {
    btVector3 shapeLo, shapeHi, lo, hi;
    if (from.getBasis() == to.getBasis()) {
        // No turn: the shape's box as it stands (the turn the sweep computes from equal rotations
        // is rounding, well inside a hundredth of the box).
        shape.getAabb(from, shapeLo, shapeHi);
        // getAabb gives the box around the shape's place in the world. PathBox adds the ends of
        // the path itself, so the start position is taken out again here.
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
    // Only the rotation goes in, with the origin and the linear motion left at zero, because
    // PathBox accounts for the travel. What comes out is the box of the shape turning on the spot.
    btTransform turn = btTransform::getIdentity();
    turn.setRotation(from.getRotation());
    shape.calculateTemporalAabb(turn, btVector3(0, 0, 0), angular, 1.0f, shapeLo, shapeHi);
    PathBox(from.getOrigin(), to.getOrigin(), shapeLo, shapeHi, 0, lo, hi);
    return s.MayMeet(mask, lo, hi);
}

// A layer outside the valid range gives group 0. No mask matches that, so such an object forms no
// pairs and no query reports it.
int LayerBit(int layer) { return layer >= 0 && layer < LayerMask::LayerCount ? static_cast<int>(1u << layer) : 0; }

// The comparison is exact. The stored pose was read from the same transform, so an untouched
// object matches bit for bit and even the smallest edit counts as a move.
bool SamePose(const glm::vec3& p, const glm::quat& q, const glm::vec3& p2, const glm::quat& q2) {
    return p == p2 && q.x == q2.x && q.y == q2.y && q.z == q2.z && q.w == q2.w;
}

// Within rounding noise of the same relative pose; a real move below it is caught once it adds up.
bool NearPose(const glm::vec3& p, const glm::quat& q, const glm::vec3& p2, const glm::quat& q2) {
    const glm::vec3 d = glm::abs(p - p2);
    // Rounding grows with distance, and so does the tolerance: for a child 9 units from its body
    // it is 1e-5 * (1 + 9) = 1e-4. The caller must keep its old pose when this returns true;
    // storing the new one each time would let a slow drift pass unnoticed.
    const float tolerance = 1e-5f * (1.0f + std::max({std::abs(p2.x), std::abs(p2.y), std::abs(p2.z)}));
    if (d.x > tolerance || d.y > tolerance || d.z > tolerance) return false;
    const glm::vec4 a(q.x, q.y, q.z, q.w), b(q2.x, q2.y, q2.z, q2.w);
    const glm::vec4 dq = glm::min(glm::abs(a - b), glm::abs(a + b)); // q and -q are the same turn
    return std::max({dq.x, dq.y, dq.z, dq.w}) <= 1e-6f;
}

btTransform ToBtTransform(const glm::vec3& p, const glm::quat& q) { return btTransform(ToBt(q), ToBt(p)); }

float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// Bullet damps by v *= (1 - d)^dt; the component's drag means v *= 1 / (1 + drag * dt) per step.
float DampingFor(float drag, float dt) {
    // The negated comparisons also catch NaN, so a drag that is zero, negative or not a finite
    // number means no damping.
    if (!(drag > 0) || !(dt > 0) || !std::isfinite(drag)) return 0.0f;
    // This solves (1 - d)^dt = 1 / (1 + drag * dt) for d. With drag 1 and dt 0.02 the factor per
    // step is 1 / 1.02 = 0.9804, which to the 50th power is about 0.37, so d is about 0.63.
    return std::clamp(1.0f - std::pow(1.0f / (1.0f + drag * dt), 1.0f / dt), 0.0f, 1.0f);
}

const char* ObjectName(const Component& c) { return c.GetGameObject().Name().c_str(); }

// Builds the Bullet shape with the object's scale worked into its sizes, because the poses given
// to Bullet carry none. `bad` reports that a number was not finite and was replaced by 0, or that
// a hull point was skipped for it. A null result means the collider has no usable shape, as with a
// hull that has no volume.
std::unique_ptr<btCollisionShape> BuildShape(const Collider& col, const glm::vec3& scaleIn, bool& bad) {
    const glm::vec3 s = glm::abs(scaleIn);
    bad = false;
    auto finite = [&](float v) {
        if (!std::isfinite(v)) {
            bad = true;
            return 0.0f;
        }
        return std::abs(v);
    };
    constexpr float MinSize = 1e-4f; // degenerate shapes upset the distance algorithms
    switch (col.Kind()) {
    case Collider::ShapeKind::Box: {
        const auto& box = static_cast<const BoxCollider&>(col);
        // Bullet takes half sizes: a size of 2 at scale 3 gives 3. The minimum applies to each
        // half size, so a flat box still has a little thickness.
        const glm::vec3 half = glm::max(glm::vec3(finite(box.size.x), finite(box.size.y), finite(box.size.z)) * s * 0.5f,
                                        glm::vec3(MinSize));
        return std::make_unique<btBoxShape>(ToBt(half));
    }
    case Collider::ShapeKind::Sphere: {
        const auto& sphere = static_cast<const SphereCollider&>(col);
        // A sphere cannot be stretched, so the largest axis scale decides: radius 0.5 at scale (1,
        // 2, 3) gives 1.5.
        const float r = std::max(finite(sphere.radius) * std::max({s.x, s.y, s.z}), MinSize);
        return std::make_unique<btSphereShape>(r);
    }
    case Collider::ShapeKind::Capsule: {
        const auto& cap = static_cast<const CapsuleCollider&>(col);
        const int axis = cap.Axis();
        const float r = std::max(finite(cap.radius) * std::max(s[(axis + 1) % 3], s[(axis + 2) % 3]), MinSize);
        // The component's height includes both round ends, while Bullet wants only the straight
        // part between them. Height 2 with radius 0.5 leaves 1; height 0.8 would leave -0.2 and is
        // held at 0, which makes the capsule a ball. The radius follows the larger scale of the
        // two axes across the capsule.
        const float cylinder = std::max(finite(cap.height) * s[axis] - 2.0f * r, 0.0f);
        if (axis == 0) return std::make_unique<btCapsuleShapeX>(r, cylinder);
        if (axis == 2) return std::make_unique<btCapsuleShapeZ>(r, cylinder);
        return std::make_unique<btCapsuleShape>(r, cylinder);
    }
    case Collider::ShapeKind::ConvexHull: {
        const auto& mesh = static_cast<const MeshCollider&>(col);
        auto hull = std::make_unique<btConvexHullShape>();
        int used = 0;
        for (const glm::vec3& p : mesh.ShapePoints()) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
                bad = true;
                continue;
            }
            // The signed scale is used here, so a mirrored object gets a mirrored hull; the other
            // shapes are symmetric and use its absolute value. Passing false puts off the bounding
            // box, which is worked out once after the loop.
            hull->addPoint(ToBt(p * scaleIn), false);
            ++used;
        }
        // Fewer than four points cannot enclose a volume. The count is checked again after
        // optimizeConvexHull, which may drop points.
        if (used < 4) return nullptr;
        hull->recalcLocalAabb();
        hull->optimizeConvexHull();
        if (hull->getNumPoints() < 4) return nullptr; // flat or a single point: no volume to collide with
        hull->setMargin(0.01f);                        // the default 0.04 would fatten small fragments visibly
        return hull;
    }
    }
    return nullptr;
}

// Measured along the shape's own axes, so the way the object is turned makes no difference. A
// plate of 4 x 0.2 x 4 gives 0.2.
float MinExtent(const btCollisionShape& shape) {
    btVector3 lo, hi;
    shape.getAabb(btTransform::getIdentity(), lo, hi);
    const btVector3 size = hi - lo;
    return std::min({size.x(), size.y(), size.z()});
}

bool HitsTriggers(QueryTriggerInteraction q) {
    switch (q) {
    case QueryTriggerInteraction::Collide: return true;
    case QueryTriggerInteraction::Ignore: return false;
    case QueryTriggerInteraction::UseGlobal: break;
    }
    return Physics::QueriesHitTriggers();
}

bool IsGhost(const btCollisionObject* o) { return (o->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0; }

// A component waiting to be destroyed counts as gone even while it is still active and enabled.
bool Participates(const Collider& c) { return c.IsActiveAndEnabled() && !c.IsDestroyRequested(); }

int Depth(const Transform& t) {
    int d = 0;
    for (const Transform* p = t.Parent(); p; p = p->Parent()) ++d;
    return d;
}

} // namespace

namespace PhysicsDetail {

void WorldPose(const Transform& t, glm::vec3& position, glm::quat& rotation) {
    position = t.LocalPosition();
    rotation = t.LocalRotation();
    // Each turn applies one parent's scale, then its rotation, then its position. A child at (1,
    // 0, 0) under an unturned parent at (5, 0, 0) with scale 2 ends at (7, 0, 0). Scale affects
    // the position only and is left out of the rotation.
    for (const Transform* p = t.Parent(); p; p = p->Parent()) {
        position = p->LocalRotation() * (p->LocalScale() * position) + p->LocalPosition();
        rotation = p->LocalRotation() * rotation;
    }
}

// ---- world -------------------------------------------------------------------------------------

WorldState::WorldState() {
    world.setGravity(ToBt(gravity));
    world.setForceUpdateAllAabbs(false); // sleeping bodies and scenery keep their boxes; moved scenery is updated by hand
    btOverlappingPairCache* cache = broadphase.getOverlappingPairCache();
    cache->setOverlapFilterCallback(&filter);
    // Bullet fills the overlap lists of ghost objects through this callback. Without it they would
    // stay empty and CollectPairs would find no trigger candidates to test.
    cache->setInternalGhostPairCallback(&ghostCallback);
    matrixVersion = Physics::MatrixVersion();
    btCollisionAlgorithmCreateFunc* convexConvex = config.getClosestPointsAlgorithmCreateFunc(CONVEX_HULL_SHAPE_PROXYTYPE, CONVEX_HULL_SHAPE_PROXYTYPE);
    // Asks the configuration which creator it uses for each pair of shape types. Where that is the
    // general convex algorithm, touchDispatcher gets the variant that skips the penetration depth;
    // the remaining pairs keep what the configuration gave them.
    for (int a = 0; a < MAX_BROADPHASE_COLLISION_TYPES; ++a)
        for (int b = 0; b < MAX_BROADPHASE_COLLISION_TYPES; ++b)
            if (config.getClosestPointsAlgorithmCreateFunc(a, b) == convexConvex) touchDispatcher.registerClosestPointsCreateFunc(a, b, &overlapConvex);
}

WorldState::~WorldState() {
    // The order matters: constraints leave before the bodies they refer to, and bodies leave
    // before the shapes they collide with are freed. Components may outlive the world, so their
    // record pointers are cleared, and a later removal finds null and does nothing.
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

ColliderRec& WorldState::NewCollider(Collider& col) {
    uint32_t id;
    // Ids come from freeIds and not from deadIds. A dead id may still appear in lastPairs, and
    // giving it out now would make the new collider look as if it had been touching the old one's
    // partners.
    if (!freeIds.empty()) {
        id = freeIds.back();
        freeIds.pop_back();
    } else {
        id = static_cast<uint32_t>(slots.size());
        slots.emplace_back();
    }
    if (spareColliders.empty()) {
        slots[id] = std::make_unique<ColliderRec>();
    } else {
        slots[id] = std::move(spareColliders.back());
        spareColliders.pop_back();
        *slots[id] = ColliderRec{};
    }
    ColliderRec& c = *slots[id];
    c.id = id;
    c.component = &col;
    c.single = &c;
    // There is no Bullet object yet. The shape, the role and the owning body are settled at the
    // next flush, from what the component holds by then.
    MarkDirty(c);
    return c;
}

void WorldState::FreeCollider(ColliderRec& c) {
    // Detach comes first, while the record still knows its body and its object. It takes the
    // object, or the body that uses the shape, out of the Bullet world before both are freed
    // below.
    Detach(c);
    // The dirty list holds plain pointers, so a record left in it would be rebuilt for a component
    // that is gone.
    if (c.queued) std::erase(dirty, &c);
    const uint32_t id = c.id;
    c.component->_rec = nullptr;
    // The Bullet objects go now, as always; the record is kept for the next collider.
    c.object.reset();
    c.shape.reset();
    // Moving the record out leaves the slot null, which is how CompareAndQueue tells that the
    // collider is gone. The reference `c` still holds, since the spare list now owns the record.
    spareColliders.push_back(std::move(slots[id]));
    deadIds.push_back(id); // its pairs are dropped silently at the next comparison, then the id is reused
}

// `dirty` says that a rebuild is due and `queued` that the record is already listed, so marking it
// several times before a flush lists it once.
void WorldState::MarkDirty(ColliderRec& c) {
    c.dirty = true;
    if (!c.queued) {
        c.queued = true;
        dirty.push_back(&c);
    }
}

void WorldState::MarkBodyDirty(BodyRec& b) {
    b.shapeDirty = true;
    if (!b.queued) {
        b.queued = true;
        dirtyBodies.push_back(&b);
    }
}

BodyRec& WorldState::NewBody(Rigidbody& rb) {
    std::unique_ptr<BodyRec> rec;
    if (spareBodies.empty()) {
        rec = std::make_unique<BodyRec>();
    } else {
        rec = std::move(spareBodies.back());
        spareBodies.pop_back();
        auto solids = std::move(rec->solids), triggers = std::move(rec->triggers); // their storage stays
        *rec = BodyRec{};
        rec->solids = std::move(solids);
        rec->triggers = std::move(triggers);
    }
    BodyRec& b = *rec;
    b.world = this;
    b.component = &rb;
    b.body = &b;
    // Bullet needs a shape from the start, so a new body gets an empty compound. RebuildBody
    // replaces it at the next flush; a body without any solid collider gets an empty compound
    // there too.
    b.compound = std::make_unique<btCompoundShape>(false, 0);
    btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, b.compound.get());
    b.rigid = std::make_unique<btRigidBody>(info);
    b.rigid->setUserPointer(static_cast<Owner*>(&b));
    glm::vec3 p;
    glm::quat q;
    WorldPose(rb.GetTransform(), p, q);
    const btTransform t = ToBtTransform(p, q);
    b.rigid->setWorldTransform(t);
    b.rigid->setInterpolationWorldTransform(t);
    b.prevWorld = t;
    // The pose, parent and layer taken here are what Poll and SyncPoses compare with later.
    // Starting from current values keeps a new body from looking edited or moved.
    b.writtenPos = p;
    b.writtenRot = q;
    b.parent = rb.GetTransform().Parent();
    b.depth = Depth(rb.GetTransform());
    b.layer = rb.GetGameObject().Layer();
    bodies.push_back(std::move(rec));
    bodyOrderDirty = true;
    jointsPending = true;
    // ApplyState sets b.kinematic, which the next two lines read. A dynamic body then starts with
    // the velocity its component holds, which may be the one FreeBody saved when the body was last
    // taken out.
    ApplyState(b, true);
    b.rigid->setLinearVelocity(b.kinematic ? btVector3(0, 0, 0) : ToBt(rb._velocity));
    b.rigid->setAngularVelocity(b.kinematic ? btVector3(0, 0, 0) : ToBt(rb._angularVelocity));
    MarkBodyDirty(b);
    // Colliders on this object or below may now belong to it.
    const Transform& root = rb.GetTransform();
    for (auto& c : slots)
        if (c && c->component->GetTransform().IsChildOf(root)) MarkDirty(*c);
    return b;
}

void WorldState::DropJointsOf(const BodyRec& b) {
    for (auto& j : joints) {
        // Joints without a constraint are still waiting and hold nothing of this body.
        if (!j->constraint || (j->a != &b && j->b != &b)) continue;
        world.removeConstraint(j->constraint.get());
        // Only the constraint goes. The joint's record stays, and jointsPending makes the next
        // flush try it again, so the joint can be built anew once the body is back.
        j->constraint.reset();
        j->a = j->b = nullptr;
        jointsPending = true;
    }
}

void WorldState::FreeBody(BodyRec& b) {
    Rigidbody& rb = *b.component;
    // The velocity is handed back to the component before the rigid body is freed, and NewBody
    // picks it up again. A body switched off and on therefore keeps its motion.
    rb._velocity = ToGlm(b.rigid->getLinearVelocity());
    rb._angularVelocity = ToGlm(b.rigid->getAngularVelocity());
    // Constraints refer to the rigid body directly, so they must leave the world before it does.
    DropJointsOf(b);
    if (b.inWorld) RemoveBodyFromWorld(b);
    // A trigger has its own object in the world, placed relative to this body, so it is taken out
    // until the next flush builds it again. A solid has no object of its own and only loses its
    // link. Either may then join a body further up the hierarchy or stand alone.
    for (ColliderRec* c : b.triggers) {
        RemoveObject(*c);
        c->body = nullptr;
        c->inBody = false;
        MarkDirty(*c);
    }
    for (ColliderRec* c : b.solids) {
        c->body = nullptr;
        c->inBody = false;
        c->childIndex = -1;
        MarkDirty(*c);
    }
    if (b.queued) std::erase(dirtyBodies, &b);
    rb._rec = nullptr;
    const auto it = std::find_if(bodies.begin(), bodies.end(), [&](const std::unique_ptr<BodyRec>& p) { return p.get() == &b; });
    if (it == bodies.end()) return;
    // The Bullet objects go now, as always; the record is kept for the next body.
    b.rigid.reset();
    b.compound.reset();
    // The lists are emptied but keep their storage, which NewBody moves over into the next body.
    b.solids.clear();
    b.triggers.clear();
    spareBodies.push_back(std::move(*it));
    // Erasing keeps the other bodies in order, so parents still come before children and no new
    // sort is needed.
    bodies.erase(it);
}

void WorldState::AddObject(ColliderRec& c) {
    // A repeated call or a collider without an object does nothing, so ghostCount and the layer
    // lists count each object once.
    if (c.inWorld || !c.object) return;
    const int group = LayerBit(c.layer);
    const int mask = Physics::LayerCollisionMask(c.layer);
    world.addCollisionObject(c.object.get(), group, mask);
    Enter(c.object.get(), group);
    // Scenery and triggers do not need their boxes refreshed every step; whoever moves them does it.
    c.object->forceActivationState(ISLAND_SLEEPING);
    c.inWorld = true;
    if (c.objectIsGhost) ++ghostCount;
}

void WorldState::RemoveObject(ColliderRec& c) {
    if (!c.inWorld) return;
    // The group has to be read first: removeCollisionObject destroys the broadphase proxy that
    // holds it, and Leave would then find no layer to clear.
    Leave(c.object.get(), GroupOf(*c.object));
    world.removeCollisionObject(c.object.get());
    c.inWorld = false;
    if (c.objectIsGhost) --ghostCount;
}

void WorldState::AddBodyToWorld(BodyRec& b) {
    if (b.inWorld) return;
    // A body without solid colliders joins with group and mask 0. It still falls and can hang on
    // joints, but it forms no pairs and queries pass it by.
    const bool solid = !b.solids.empty();
    const int group = solid ? LayerBit(b.layer) : 0;
    const int mask = solid ? Physics::LayerCollisionMask(b.layer) : 0;
    world.addRigidBody(b.rigid.get(), group, mask);
    Enter(b.rigid.get(), group);
    b.inWorld = true;
    // A kinematic body is kept awake for good, so its box is refreshed along with the active ones.
    // A dynamic body starts awake with its sleep timer at zero and may fall asleep later.
    if (b.kinematic) {
        b.rigid->forceActivationState(DISABLE_DEACTIVATION);
    } else {
        b.rigid->forceActivationState(ACTIVE_TAG);
        b.rigid->setDeactivationTime(0);
    }
    b.wasActive = true;
}

void WorldState::RemoveBodyFromWorld(BodyRec& b) {
    if (!b.inWorld) return;
    Leave(b.rigid.get(), GroupOf(*b.rigid));
    world.removeRigidBody(b.rigid.get());
    b.inWorld = false;
}

void WorldState::Enter(const btCollisionObject* o, int group) {
    for (int layer = 0; layer < 32; ++layer)
        if (group & static_cast<int>(1u << layer)) inLayer[layer].push_back(o);
}

void WorldState::Leave(const btCollisionObject* o, int group) {
    for (int layer = 0; layer < 32; ++layer)
        if (group & static_cast<int>(1u << layer)) std::erase(inLayer[layer], o);
}

// Only the answer false is binding, so each doubtful case below returns true and leaves the
// decision to Bullet.
bool WorldState::MayMeet(int mask, const btVector3& lo, const btVector3& hi) const {
    constexpr size_t MostObjects = 24;
    const auto bits = static_cast<uint32_t>(mask);
    size_t count = 0;
    // `rest &= rest - 1` clears the lowest set bit, so mask 0b10100 visits layers 2 and 4 and then
    // stops. With more than 24 objects in those layers, walking the broadphase tree is left to do
    // the job.
    for (uint32_t rest = bits; rest; rest &= rest - 1) count += inLayer[static_cast<size_t>(std::countr_zero(rest))].size();
    if (count > MostObjects) return true;
    for (uint32_t rest = bits; rest; rest &= rest - 1) {
        for (const btCollisionObject* o : inLayer[static_cast<size_t>(std::countr_zero(rest))]) {
            // The box the broadphase itself tests: its leaf's, which holds the object's box.
            const auto* proxy = static_cast<const btDbvtProxy*>(o->getBroadphaseHandle());
            // Without a leaf there is no box to compare, so nothing can be ruled out.
            if (!proxy || !proxy->leaf) return true;
            const btVector3& mins = proxy->leaf->volume.Mins();
            const btVector3& maxs = proxy->leaf->volume.Maxs();
            // Two boxes miss each other as soon as they are apart on one axis. Boxes that only
            // touch count as meeting.
            if (mins.x() <= hi.x() && maxs.x() >= lo.x() && mins.y() <= hi.y() && maxs.y() >= lo.y() && mins.z() <= hi.z() &&
                maxs.z() >= lo.z())
                return true;
        }
    }
    return false;
}

// Walks from the collider's own object towards the root and takes the first Rigidbody that has a
// record. One that is not registered or is about to be destroyed is passed over, which lets a body
// further up take the collider. Null means static scenery.
BodyRec* WorldState::FindBodyFor(const Collider& col) const {
    for (const Transform* t = &col.GetTransform(); t; t = t->Parent())
        for (const auto& comp : t->GetGameObject().Components())
            if (auto* rb = comp->As<Rigidbody>())
                if (rb->_rec && !rb->IsDestroyRequested()) return rb->_rec;
    return nullptr;
}

// Turns a Bullet object and child index back into a collider. Scenery, triggers and bodies with
// one centred collider name it directly, and the index is ignored. For a compound the index picks
// from `solids`, which works because RebuildBody adds the children in that order. An index outside
// the list gives null, which callers must skip.
ColliderRec* WorldState::Resolve(const btCollisionObject* o, int child) const {
    const Owner* owner = o ? OwnerOf(o) : nullptr;
    if (!owner) return nullptr;
    if (owner->single) return owner->single;
    const BodyRec* b = owner->body;
    if (!b || child < 0 || static_cast<size_t>(child) >= b->solids.size()) return nullptr;
    return b->solids[static_cast<size_t>(child)];
}

void WorldState::Detach(ColliderRec& c) {
    RemoveObject(c);
    if (c.body && c.inBody) {
        BodyRec& b = *c.body;
        // Only a solid is part of the body's own shape. The body then stays out of the world until
        // RebuildBody gives it a shape without this collider. A trigger is just taken off the
        // list, and the body goes on as it was.
        if (std::find(b.solids.begin(), b.solids.end(), &c) != b.solids.end()) {
            // The body still points at this shape: take it out before the shape changes.
            RemoveBodyFromWorld(b);
            std::erase(b.solids, &c);
            MarkBodyDirty(b);
        }
        std::erase(b.triggers, &c);
    }
    c.inBody = false;
    c.body = nullptr;
    c.childIndex = -1;
}

void WorldState::Rebuild(ColliderRec& c) {
    c.dirty = false;
    Collider& col = *c.component;
    const Transform& t = col.GetTransform();
    // Must come before the shape is replaced: assigning the new shape frees the old one, which the
    // world or the body's compound could still be using.
    Detach(c);

    // These copies are what Poll compares with the component later, so each field that affects the
    // shape or the role has to be stored here as it was built.
    c.trigger = col.isTrigger;
    c.kind = static_cast<int>(col.Kind());
    c.params = col.ShapeParams();
    c.center = col.center;
    c.scale = t.LossyScale();
    c.layer = col.GetGameObject().Layer();
    c.parent = t.Parent();
    bool bad = false;
    c.shape = BuildShape(col, c.scale, bad);
    // Reported once for each record, because a collider that is edited often would otherwise
    // repeat the message at each rebuild.
    if ((bad || !c.shape) && !c.reportedBadShape) {
        c.reportedBadShape = true;
        if (bad) EngineLog::Error(std::string("Collider on '") + ObjectName(col) + "' has sizes that are not numbers; they count as 0.");
        if (!c.shape) EngineLog::Warning(std::string("Mesh collider on '") + ObjectName(col) + "' has no volume (fewer than 4 usable points); it does not collide.");
    }
    // The collider was detached above, so it is simply absent from now on. An edit that Poll
    // notices brings it back here for another try.
    if (!c.shape) {
        c.object.reset();
        return;
    }
    c.minExtent = MinExtent(*c.shape);
    const glm::vec3 center(Finite(c.center.x), Finite(c.center.y), Finite(c.center.z));
    // The centre is scaled like the shape: a centre of (0, 1, 0) at scale 2 puts the shape 2 units
    // up. A component that is not a finite number counts as 0.
    c.offset = btTransform(btQuaternion::getIdentity(), ToBt(center * c.scale));

    glm::vec3 p;
    glm::quat q;
    WorldPose(t, p, q);
    c.lastPos = p;
    c.lastRot = q;

    BodyRec* b = FindBodyFor(col);
    c.body = b;
    if (b) {
        c.onBodyObject = &col.GetGameObject() == &b->component->GetGameObject();
        // The pose relative to itself is set exactly instead of being computed, which keeps
        // rounding out of it. SyncPoses relies on this and does not recompute it for colliders on
        // the body's own object.
        if (c.onBodyObject) {
            c.relPos = glm::vec3(0.0f);
            c.relRot = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
        } else {
            glm::vec3 bp;
            glm::quat bq;
            WorldPose(b->component->GetTransform(), bp, bq);
            // Undoes the body's pose to get the object's pose in the body's frame. With an
            // unturned body at (10, 0, 0) and a child object at (12, 0, 0), relPos is (2, 0, 0).
            // localToBody then adds the shape's own offset on top.
            const glm::quat inv = glm::inverse(bq);
            c.relPos = inv * (p - bp);
            c.relRot = inv * q;
        }
        c.localToBody = ToBtTransform(c.relPos, c.relRot) * c.offset;
    }

    if (c.trigger) {
        // A trigger keeps its own object even inside a body, because it must not become part of
        // the solid shape. An existing ghost is used again; an object left from a time as scenery
        // is replaced.
        if (!c.object || !c.objectIsGhost) {
            c.object = std::make_unique<btGhostObject>();
            c.objectIsGhost = true;
            c.object->setUserPointer(static_cast<Owner*>(&c));
        }
        c.object->setCollisionShape(c.shape.get());
        // CF_NO_CONTACT_RESPONSE is the mark by which IsGhost and the dispatcher recognise a
        // trigger, so scenery must not carry it.
        c.object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        // Inside a body the pose comes from the rigid body and not from the transform, so the
        // trigger lines up with the body Bullet currently has, even when the transform has been
        // moved since.
        c.object->setWorldTransform(b ? b->rigid->getWorldTransform() * c.localToBody : ToBtTransform(p, q) * c.offset);
        AddObject(c);
        if (b) {
            b->triggers.push_back(&c);
            c.inBody = true;
        }
    } else if (b) {
        // A solid in a body lends it only its shape. An object of its own, left from a time as a
        // trigger or as scenery, would collide a second time.
        c.object.reset();
        c.objectIsGhost = false;
        // The body leaves the world before its list changes and is put back by RebuildBody later
        // in the same flush. Several colliders added at once cost only one rebuild that way.
        RemoveBodyFromWorld(*b);
        b->solids.push_back(&c);
        c.inBody = true;
        MarkBodyDirty(*b);
    } else {
        if (!c.object || c.objectIsGhost) {
            c.object = std::make_unique<btCollisionObject>();
            c.objectIsGhost = false;
            c.object->setUserPointer(static_cast<Owner*>(&c));
        }
        c.object->setCollisionShape(c.shape.get());
        c.object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
        c.object->setWorldTransform(ToBtTransform(p, q) * c.offset);
        AddObject(c);
    }
}

void WorldState::RebuildBody(BodyRec& b) {
    b.shapeDirty = false;
    RemoveBodyFromWorld(b);
    std::unique_ptr<btCompoundShape> compound;
    btCollisionShape* shape;
    // All three conditions are needed: the shape can stand for the whole body only if it sits
    // exactly at the body's origin without any turn against it. One collider with a centre of (0,
    // 1, 0) already needs a compound.
    const bool direct = b.solids.size() == 1 && b.solids[0]->onBodyObject &&
                        b.solids[0]->offset.getOrigin() == btVector3(0, 0, 0);
    if (direct) {
        // A single centred collider: Bullet collides the shape itself, much cheaper than a compound.
        shape = b.solids[0]->shape.get();
        b.solids[0]->childIndex = -1;
        b.single = b.solids[0];
    } else {
        // The first argument asks for a search tree over the children, which is built only for
        // more than 8 of them.
        compound = std::make_unique<btCompoundShape>(b.solids.size() > 8, static_cast<int>(b.solids.size()));
        for (size_t i = 0; i < b.solids.size(); ++i) {
            // The child's index must equal its place in `solids`, since Resolve uses the index
            // Bullet reports to find the collider again.
            compound->addChildShape(b.solids[i]->localToBody, b.solids[i]->shape.get());
            b.solids[i]->childIndex = static_cast<int>(i);
        }
        shape = compound.get();
        b.single = nullptr;
    }
    b.rigid->setCollisionShape(shape);
    b.compound = std::move(compound); // the old compound goes only now that nothing points at it
    // Forced, because the inertia depends on the new shape even when no field was edited. It comes
    // before the body is added, as Bullet looks at the static, kinematic and gravity flags at that
    // moment.
    ApplyState(b, true);
    AddBodyToWorld(b);
}

void WorldState::ApplyState(BodyRec& b, bool force) {
    Rigidbody& rb = *b.component;
    // The floats are compared by their bits. A NaN equals its own copy that way, while `!=` would
    // report a change at each step and keep the body awake.
    const bool changed = !b.stateKnown || rb.isKinematic != b.kinematic || rb.useGravity != b.gravity ||
                         std::memcmp(&rb.mass, &b.mass, sizeof(float)) != 0 ||
                         std::memcmp(&rb.drag, &b.drag, sizeof(float)) != 0 ||
                         std::memcmp(&rb.angularDrag, &b.angularDrag, sizeof(float)) != 0;
    if (!changed && !force) return;
    const bool kinematic = rb.isKinematic;
    const bool switched = b.stateKnown && kinematic != b.kinematic;
    const bool readd = b.inWorld && switched;
    // Switching in place leaves a body frozen: take it out, change it, put it back.
    if (readd) RemoveBodyFromWorld(b);
    btRigidBody& r = *b.rigid;
    float mass = rb.mass;
    // Bullet takes mass 0 to mean immovable, so a mass that is zero, negative or not finite
    // becomes a tiny positive one and the body stays dynamic.
    if (!std::isfinite(mass) || mass < 1e-7f) mass = 1e-7f;
    if (kinematic) {
        r.setMassProps(0, btVector3(0, 0, 0));
        // Setting mass 0 flags the body as static, so that flag has to be cleared after
        // setMassProps and not before it.
        r.setCollisionFlags((r.getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) | btCollisionObject::CF_KINEMATIC_OBJECT);
        r.setLinearVelocity(btVector3(0, 0, 0));
        r.setAngularVelocity(btVector3(0, 0, 0));
        // Bullet works out a kinematic body's velocity from the difference between this pose and
        // the current one. Making them equal keeps the switch from looking like a sudden move that
        // would push other bodies.
        r.setInterpolationWorldTransform(r.getWorldTransform());
        r.setInterpolationLinearVelocity(btVector3(0, 0, 0));
        r.setInterpolationAngularVelocity(btVector3(0, 0, 0));
    } else {
        r.setCollisionFlags(r.getCollisionFlags() & ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT));
        btVector3 inertia(0, 0, 0);
        const btCollisionShape* shape = r.getCollisionShape();
        // An empty compound has no extent to compute an inertia from. The substitute is 0.1 * mass
        // on each axis, the value of a solid ball of radius 0.5: 2/5 * m * 0.25 = 0.1 * m.
        const bool empty = shape->isCompound() && static_cast<const btCompoundShape*>(shape)->getNumChildShapes() == 0;
        if (!empty) shape->calculateLocalInertia(mass, inertia);
        else inertia = btVector3(mass, mass, mass) * btScalar(0.1); // no colliders: spin like a small ball
        r.setMassProps(mass, inertia);
        r.updateInertiaTensor();
        if (switched) {
            // A kinematic body carries no velocity of its own; it starts falling from rest.
            r.setLinearVelocity(btVector3(0, 0, 0));
            r.setAngularVelocity(btVector3(0, 0, 0));
        }
    }
    const bool gravityOn = !kinematic && rb.useGravity;
    if (gravityOn) {
        r.setFlags(r.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        r.setGravity(ToBt(gravity));
    } else {
        // Zeroing the body's gravity alone would not last: Bullet hands the world's gravity to
        // bodies again when they are added or when it changes, and leaves out only those with this
        // flag.
        r.setFlags(r.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        r.setGravity(btVector3(0, 0, 0));
    }
    const float dt = Time::FixedDeltaTime();
    r.setDamping(DampingFor(rb.drag, dt), DampingFor(rb.angularDrag, dt));
    b.kinematic = kinematic;
    b.gravity = rb.useGravity;
    // The component's own value is stored and not the corrected one. With the corrected mass, a
    // component with mass 0 would differ from its copy at each comparison.
    b.mass = rb.mass;
    b.drag = rb.drag;
    b.angularDrag = rb.angularDrag;
    b.stateKnown = true;
    // Re-adding wakes the body already. Otherwise a dynamic body in the world is woken here, as
    // new settings would have no effect while it sleeps.
    if (readd) AddBodyToWorld(b);
    else if (b.inWorld && !kinematic) r.activate(true);
}

// Bullet copies group and mask into the broadphase proxy when an object is added, so a changed
// layer matrix reaches the objects only this way. Bodies are woken by it too, which lets a
// sleeping one fall when the layer it rests on no longer holds it.
void WorldState::Refilter() {
    // Re-adding an object drops its broadphase pairs; they come back through the filter.
    for (auto& c : slots)
        if (c && c->inWorld) {
            RemoveObject(*c);
            AddObject(*c);
        }
    for (auto& b : bodies)
        if (b->inWorld) {
            RemoveBodyFromWorld(*b);
            AddBodyToWorld(*b);
        }
}

void WorldState::SortBodies() {
    bodyOrderDirty = false;
    // A new parent changes the depth of everything below it, so all depths are counted afresh.
    // Parents have to come first because writing a parent's pose moves its children: a child
    // written before it would be carried away from its place.
    for (auto& b : bodies) b->depth = Depth(b->component->GetTransform());
    const auto shallower = [](const auto& x, const auto& y) { return x->depth < y->depth; };
    // Most often a few bodies were added at the end of a sorted list (a shot, an effect): moving
    // each into place is what the stable sort would do, without its buffer and passes.
    constexpr std::ptrdiff_t MostInserted = 16;
    const auto sortedEnd = std::is_sorted_until(bodies.begin(), bodies.end(), shallower);
    if (bodies.end() - sortedEnd > MostInserted) {
        std::stable_sort(bodies.begin(), bodies.end(), shallower);
        return;
    }
    // Everything before `it` is sorted at each turn. upper_bound finds the place behind equal
    // depths, and the rotation moves the body there: depths 0, 1, 2 followed by a new 0 become 0,
    // 0, 1, 2. Bodies of equal depth keep their order.
    for (auto it = sortedEnd; it != bodies.end(); ++it) {
        const auto at = std::upper_bound(bodies.begin(), it, *it, shallower);
        std::rotate(at, it, it + 1);
    }
}

void WorldState::BuildJoints() {
    jointsPending = false; // set again when a joint or a body joins, or a body leaves
    for (auto& jr : joints) {
        if (jr->constraint) continue;
        Joint& j = *jr->component;
        Rigidbody* own = j.GetComponent<Rigidbody>();
        BodyRec* a = own ? own->_rec : nullptr;
        BodyRec* b = nullptr;
        // Handle index 0 means that no body was named, and the joint is tied to the world. A named
        // body that cannot be found is a different case: the joint waits, because tying it to the
        // world would hold it in mid-air.
        const bool wantsBody = j.connectedBody.Handle().index != 0;
        if (wantsBody) {
            Rigidbody* other = j.connectedBody.Get();
            b = other ? other->_rec : nullptr;
            if (!b) continue; // waits for the connected body to be simulated (or stays loose if it is gone)
        }
        if (!a || a == b) {
            // The warning is for joints that cannot work as set up, and comes once for each
            // record. A Rigidbody that exists but has no record yet is only waited for, without a
            // message.
            if (!jr->warned && (!own || a == b)) {
                jr->warned = true;
                EngineLog::Warning(std::string("Joint on '") + ObjectName(j) +
                                   (own ? "' is connected to its own body; it holds nothing." : "' has no Rigidbody on its object; it holds nothing."));
            }
            continue; // tried again whenever a body joins
        }
        const glm::vec3 scale = j.GetTransform().LossyScale();
        glm::vec3 axis = j.axis;
        // An axis of zero length cannot be normalized, so it falls back to X, as does one with a
        // NaN or an infinity. The negated comparison is what catches NaN.
        if (!(glm::dot(axis, axis) > 1e-12f) || !std::isfinite(axis.x + axis.y + axis.z)) axis = glm::vec3(1, 0, 0);
        axis = glm::normalize(axis);
        // The anchor is given in the object's scaled space, while a body's frame has no scale:
        // anchor (1, 0, 0) at scale 2 is 2 units from the body's origin.
        const btVector3 pivot = ToBt(j.anchor * scale);
        // Cone twist twists about the frame's X axis, a hinge turns about its Z axis.
        const btVector3 frameAxis = j.type == JointType::Hinge ? btVector3(0, 0, 1) : btVector3(1, 0, 0);
        const btTransform frameA(shortestArcQuat(frameAxis, ToBt(axis)), pivot);
        const btTransform jointInWorld = a->rigid->getWorldTransform() * frameA;
        // The second frame is the first one seen from the other body, so both coincide now and the
        // joint starts without strain. With `a` at the origin, `b` at (2, 0, 0) and the pivot at
        // (1, 0, 0), the pivot in `b` is at (-1, 0, 0). Without `b` the world takes its place.
        const btTransform frameB = b ? b->rigid->getWorldTransform().inverse() * jointInWorld : jointInWorld;
        btRigidBody& ra = *a->rigid;
        btRigidBody& rb = b ? *b->rigid : btTypedConstraint::getFixedBody();
        std::unique_ptr<btTypedConstraint> c;
        constexpr float Deg = SIMD_PI / 180.0f;
        switch (j.type) {
        case JointType::Fixed: c = std::make_unique<btFixedConstraint>(ra, rb, frameA, frameB); break;
        case JointType::Point:
            c = std::make_unique<btPoint2PointConstraint>(ra, rb, frameA.getOrigin(), frameB.getOrigin());
            break;
        case JointType::Hinge: {
            auto h = std::make_unique<btHingeConstraint>(ra, rb, frameA, frameB);
            // Limits in the wrong order leave the hinge free to turn all the way. Equal limits
            // hold it at that angle.
            if (j.lowLimit <= j.highLimit) h->setLimit(j.lowLimit * Deg, j.highLimit * Deg);
            c = std::move(h);
            break;
        }
        case JointType::ConeTwist: {
            auto ct = std::make_unique<btConeTwistConstraint>(ra, rb, frameA, frameB);
            ct->setLimit(std::abs(j.swingLimit1) * Deg, std::abs(j.swingLimit2) * Deg, std::abs(j.twistLimit) * Deg);
            c = std::move(ct);
            break;
        }
        }
        // Bullet's parameter asks whether to disable collisions between the linked bodies, hence
        // the negation.
        world.addConstraint(c.get(), !j.enableCollision);
        jr->constraint = std::move(c);
        // DropJointsOf finds the constraints of a body through these two pointers, so they must be
        // set together with the constraint.
        jr->a = a;
        jr->b = b;
    }
}

void WorldState::Poll() {
    // Edits of component fields and of the hierarchy: cheap comparisons, rebuilt at the flush.
    for (auto& cp : slots) {
        // A record that is already dirty will be rebuilt from the component anyway, so comparing
        // it would gain nothing.
        if (!cp || cp->dirty) continue;
        ColliderRec& c = *cp;
        const Collider& col = *c.component;
        const Transform& t = col.GetTransform();
        const auto params = col.ShapeParams();
        // Sizes and centre are compared by their bits, for the same reason as in ApplyState: a NaN
        // must not look like a new edit at each poll.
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
            // The new layer may be stored before the removal, because RemoveBodyFromWorld takes
            // the old group from the proxy while AddBodyToWorld reads this field. The shape is not
            // affected, so no rebuild is needed. A body outside the world uses the new layer when
            // it is added.
            b.layer = rb.GetGameObject().Layer();
            if (b.inWorld) {
                RemoveBodyFromWorld(b);
                AddBodyToWorld(b);
            }
        }
    }
}

void WorldState::Flush(bool applyBodySettings) {
    if (Physics::MatrixVersion() != matrixVersion) {
        matrixVersion = Physics::MatrixVersion();
        Refilter();
    }
    if (!dirty.empty()) {
        // The list is moved out before the loop, so anything marked during a rebuild would land on
        // a fresh list and not in the one being walked.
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
        // Bodies come after the colliders because Rebuild fills their `solids` and marks them. A
        // body that gained five colliders is rebuilt here once.
        for (size_t i = 0; i < dirtyBodies.size(); ++i) {
            BodyRec& b = *dirtyBodies[i];
            b.queued = false;
            if (b.shapeDirty) RebuildBody(b);
        }
        dirtyBodies.clear();
    }
    // Bodies rebuilt above have had their settings applied already and pass through without a
    // change. When a query skips this, an edited mass or drag waits for the next full flush.
    if (applyBodySettings)
        for (auto& b : bodies) ApplyState(*b, false);
    if (bodyOrderDirty) SortBodies();
    // Joints come last, when new bodies have their shape and mass and are in the world.
    if (jointsPending) BuildJoints();
}

void WorldState::PrepareBody(BodyRec& b) {
    // A full flush is made only when something is waiting; otherwise one comparison of this body's
    // settings is enough. Without it, a push right after a change of mass or of the kinematic
    // switch would meet the old values.
    if (!dirty.empty() || !dirtyBodies.empty() || jointsPending || Physics::MatrixVersion() != matrixVersion) Flush();
    ApplyState(b, false);
}

void WorldState::SyncPoses() {
    for (auto& bp : bodies) {
        BodyRec& b = *bp;
        if (!b.inWorld) continue;
        Rigidbody& rb = *b.component;
        Transform& t = rb.GetTransform();
        // A requested move is written to the transform first and is then noticed below like any
        // other edit of it. The flags are cleared so that one request moves the body once. A body
        // outside the world keeps its request.
        if (rb._hasMovePosition || rb._hasMoveRotation) {
            if (rb._hasMovePosition) t.SetPosition(rb._movePosition);
            if (rb._hasMoveRotation) t.SetRotation(rb._moveRotation);
            rb._hasMovePosition = rb._hasMoveRotation = false;
        }
        btRigidBody& r = *b.rigid;
        glm::vec3 p;
        glm::quat q;
        WorldPose(t, p, q);
        // WriteBack stores the pose it wrote, so only a change made by someone else differs here.
        // Without that, each simulated body would count as moved by hand and be woken at each
        // step.
        const bool moved = !SamePose(p, q, b.writtenPos, b.writtenRot);
        if (moved) {
            const btTransform pose = ToBtTransform(p, q);
            r.setWorldTransform(pose);
            b.writtenPos = p;
            b.writtenRot = q;
            // A kinematic body keeps its old interpolation pose and prevWorld. Bullet takes its
            // velocity from the difference, and Sweep uses prevWorld as the start of the path.
            // Moved 0.1 units in a step of 0.02, it pushes others at 5 units per second.
            if (!b.kinematic) {
                // Moved by hand: a teleport (no sweep, keeps its velocity).
                r.setInterpolationWorldTransform(pose);
                r.activate(true);
                b.prevWorld = pose;
            }
        }
        // Colliders on child objects follow their objects relative to the body.
        bool childMoved = false;
        for (ColliderRec* c : b.solids) {
            if (c->onBodyObject) continue;
            glm::vec3 cp;
            glm::quat cq;
            WorldPose(c->component->GetTransform(), cp, cq);
            const glm::quat inv = glm::inverse(q);
            const glm::vec3 rp = inv * (cp - p);
            const glm::quat rq = inv * cq;
            // Recomputing the relative pose of a child that did not move gives rounding noise as the
            // body turns; taking that as a move would wake the body every step (it never slept).
            if (NearPose(rp, rq, c->relPos, c->relRot)) continue;
            c->relPos = rp;
            c->relRot = rq;
            c->localToBody = ToBtTransform(rp, rq) * c->offset;
            // The last argument puts off the compound's bounding box, which is recalculated once
            // after all children have moved.
            if (b.compound && c->childIndex >= 0) b.compound->updateChildTransform(c->childIndex, c->localToBody, false);
            childMoved = true;
        }
        if (childMoved && b.compound) {
            b.compound->recalculateLocalAabb();
            if (!b.kinematic) r.activate(true);
        }
        for (ColliderRec* c : b.triggers) {
            // Triggers skip the tolerance test, because moving one does not wake the body and
            // small rounding noise has no effect worth avoiding.
            if (!c->onBodyObject) {
                glm::vec3 cp;
                glm::quat cq;
                WorldPose(c->component->GetTransform(), cp, cq);
                const glm::quat inv = glm::inverse(q);
                c->relPos = inv * (cp - p);
                c->relRot = inv * cq;
                c->localToBody = ToBtTransform(c->relPos, c->relRot) * c->offset;
            }
            if (moved || !c->onBodyObject) {
                c->object->setWorldTransform(r.getWorldTransform() * c->localToBody);
                // Triggers are added as sleeping objects and the world refreshes only active ones,
                // so the box has to be updated by hand or the broadphase would go on using the old
                // place.
                if (c->inWorld) world.updateSingleAabb(c->object.get());
            }
        }
    }
    // Static scenery that the game moved.
    for (auto& cp : slots) {
        // Triggers inside a body were placed above and are skipped. What remains is scenery and
        // triggers that stand alone.
        if (!cp || !cp->inWorld || cp->body) continue;
        ColliderRec& c = *cp;
        glm::vec3 p;
        glm::quat q;
        WorldPose(c.component->GetTransform(), p, q);
        if (SamePose(p, q, c.lastPos, c.lastRot)) continue;
        c.lastPos = p;
        c.lastRot = q;
        c.object->setWorldTransform(ToBtTransform(p, q) * c.offset);
        world.updateSingleAabb(c.object.get());
    }
}

void WorldState::WriteBack() {
    for (auto& bp : bodies) {
        BodyRec& b = *bp;
        // For a kinematic body the transform leads and Bullet follows, so nothing is written back.
        if (!b.inWorld || b.kinematic) continue;
        btRigidBody& r = *b.rigid;
        const bool active = r.isActive();
        // A body that fell asleep during this step still moved in it.
        if (!active && !b.wasActive) continue;
        b.wasActive = active;
        const btTransform& pose = r.getWorldTransform();
        Transform& t = b.component->GetTransform();
        const glm::vec3 p = ToGlm(pose.getOrigin());
        const glm::quat q = ToGlm(pose.getRotation());
        if (!t.Parent()) {
            t.SetLocalPosition(p);
            t.SetLocalRotation(q);
            // Read back from the transform instead of copied from p and q. Whatever the setters do
            // to the numbers, SyncPoses must find exactly these values again, or it would take the
            // world's own write for a move. Under a parent WorldPose serves the same purpose.
            b.writtenPos = t.LocalPosition();
            b.writtenRot = t.LocalRotation();
        } else {
            t.SetPosition(p);
            t.SetRotation(q);
            WorldPose(t, b.writtenPos, b.writtenRot);
        }
        // The triggers follow here as well, since CollectPairs tests them against the final poses
        // of this step and not those from before it.
        for (ColliderRec* c : b.triggers) {
            c->object->setWorldTransform(pose * c->localToBody);
            if (c->inWorld) world.updateSingleAabb(c->object.get());
        }
    }
}

bool WorldState::TouchPair(const btCollisionObjectWrapper& self, const btCollisionObjectWrapper& other) {
    struct Touch final : btManifoldResult {
        using btManifoldResult::btManifoldResult;
        bool touched = false;
        // Replaces the storing of contact points: nothing is added to a manifold, and a point
        // counts when the shapes touch or overlap. A depth above zero is a gap.
        void addContactPoint(const btVector3&, const btVector3&, btScalar depth) override {
            if (depth <= 0) touched = true;
        }
    };
    // The closest-point kind is requested and no manifold is passed, so the test leaves no
    // contacts behind in the world.
    btCollisionAlgorithm* algorithm = touchDispatcher.findAlgorithm(&self, &other, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
    if (!algorithm) return false;
    Touch touch(&self, &other);
    algorithm->processCollision(&self, &other, world.getDispatchInfo(), &touch);
    // The algorithm was built in memory that belongs to the dispatcher. Its destructor is
    // therefore run by hand and the memory given back, where `delete` would be wrong.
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
            // Bullet may pass the two objects in either order, so the other one is found by
            // comparing with the ghost.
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
            // The boxes of the ghost and the child are compared first, which spares the exact test
            // for children that are out of reach.
            if (!TestAabbAgainstAabb2(selfLo, selfHi, lo, hi)) continue;
            // The wrapper carries the child's pose and its index but names the whole body as the
            // object. Index `i` is also the place in `solids`, which Resolve needs.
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
            // Index -1 stands for the whole object. Resolve ignores it here, because an object
            // that is not a compound names its one collider directly.
            if (TouchPair(selfWrap, otherWrap)) touchScratch.emplace_back(other, -1);
        } else {
            // A mesh: Bullet's own pair test, which reports the triangles touched.
            world.contactPairTest(ghost.object.get(), const_cast<btCollisionObject*>(other), cb);
        }
    }
    for (size_t i = 0; i < touchScratch.size(); ++i) {
        const auto& [o, child] = touchScratch[i];
        // All entries belong to the same object, so comparing the child index is enough. Repeats
        // that do not follow each other get through and are removed when the pairs are sorted.
        if (i > 0 && touchScratch[i - 1].second == child) continue; // several points on one shape
        ColliderRec* oc = Resolve(o, child);
        if (oc && oc != &ghost) pairs.push_back(PairKey(ghost.id, oc->id, true));
    }
}

// Adds a trigger pair for what the shape passes on its way from the last pose to this one. A body
// that starts in front of a thin trigger and ends behind it touches it in neither pose, and only
// this finds it.
void WorldState::Sweep(BodyRec& b, ColliderRec& c) {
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
            // Leaves out colliders of the same body. Scenery has a null body, which differs from
            // this one, so it is kept.
            if (!o || o->body == body) return false;
            return anything || IsGhost(static_cast<const btCollisionObject*>(p->m_clientObject));
        }
        btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool) override {
            // For a compound Bullet reports the child's index in m_triangleIndex, which is what
            // Resolve expects. A plain shape has no such information and gets -1.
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
    // Solids are filtered by their body's layer, since the body is what stands in the broadphase.
    // A trigger stands there itself, with its own layer.
    const int layer = c.trigger ? c.layer : b.layer;
    cb.m_collisionFilterGroup = LayerBit(layer);
    cb.m_collisionFilterMask = Physics::LayerCollisionMask(layer);
    const btTransform from = b.prevWorld * c.localToBody;
    const btTransform to = b.rigid->getWorldTransform() * c.localToBody;
    // BuildShape makes only convex shapes, so the cast holds. A concave kind added there would
    // have to be kept away from this sweep.
    const auto* shape = static_cast<const btConvexShape*>(c.shape.get());
    // Counted before the early exit, so the statistic includes sweeps that had nothing near them.
    ++sweeps;
    if (!SweepMayMeet(*this, cb.m_collisionFilterMask, *shape, from, to)) return; // nothing it may meet is near
    world.convexSweepTest(shape, from, to, cb);
}

void WorldState::CollectPairs() {
    pairs.clear();
    manifolds.clear();
    sweeps = 0;
    // Solid contacts, from the manifolds of this step.
    const int n = dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        if (points == 0) continue;
        float closest = std::numeric_limits<float>::max();
        for (int k = 0; k < points; ++k) closest = std::min(closest, m->getContactPoint(k).getDistance());
        // Bullet keeps contact points for shapes that are close but still apart. A pair counts as
        // touching when its closest point lies within the contact offset; the others are left out,
        // even though they have a manifold.
        if (closest > PhysicsWorld::ContactOffset) continue;
        const btManifoldPoint& pt = m->getContactPoint(0);
        // The first point's indices say which child of a compound was touched, and the whole
        // manifold is counted for that pair.
        ColliderRec* a = Resolve(m->getBody0(), pt.m_index0);
        ColliderRec* b = Resolve(m->getBody1(), pt.m_index1);
        if (!a || !b || a == b) continue;
        const uint64_t key = PairKey(a->id, b->id, false);
        pairs.push_back(key);
        manifolds.emplace_back(key, m);
    }
    // Trigger overlaps: an exact test for every broadphase candidate at the final poses.
    for (auto& cp : slots) {
        if (!cp || !cp->objectIsGhost || !cp->inWorld) continue;
        ColliderRec& g = *cp;
        auto* ghost = static_cast<btGhostObject*>(g.object.get());
        for (int k = 0, count = ghost->getNumOverlappingObjects(); k < count; ++k) {
            const btCollisionObject* o = ghost->getOverlappingObject(k);
            const Owner* owner = OwnerOf(o);
            if (!owner) continue;
            // Two overlapping ghosts are on each other's lists. Of ghosts 2 and 5 the second skips
            // the pair and the first tests it, so the work is done once.
            if (IsGhost(o) && owner->single && owner->single->id < g.id) continue; // that ghost tests the pair
            TouchTest(g, o);
        }
    }
    // Bodies that moved further than half their thinnest side sweep their path for triggers.
    for (auto& bp : bodies) {
        BodyRec& b = *bp;
        // WriteBack has just updated wasActive, so a sleeping dynamic body is passed over. A
        // kinematic one is always looked at, because the game moves it.
        if (!b.inWorld || (!b.kinematic && !b.wasActive)) continue;
        // Only the travel of the body's origin counts. A body that turns on the spot makes no
        // sweep.
        const float moved = (b.rigid->getWorldTransform().getOrigin() - b.prevWorld.getOrigin()).length();
        if (!(moved > 0)) continue;
        // A ball of radius 0.1 has a thinnest side of 0.2 and sweeps once it has moved more than
        // 0.1. For shorter moves the touch test at the final pose is relied on. The direction does
        // not matter: a thin plate also sweeps when it slides edgewise.
        for (ColliderRec* c : b.solids)
            if (moved > 0.5f * c->minExtent) Sweep(b, *c);
        for (ColliderRec* c : b.triggers)
            if (moved > 0.5f * c->minExtent) Sweep(b, *c);
    }
    // The next step sweeps from here.
    for (auto& bp : bodies)
        if (bp->inWorld) bp->prevWorld = bp->rigid->getWorldTransform();
    // CompareAndQueue walks this list beside the last one, so it must be sorted and free of
    // repeats. A trigger found both by the touch test and by a sweep gives the same key and is
    // kept once.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    // Sorted by key for the binary search in CompareAndQueue.
    std::sort(manifolds.begin(), manifolds.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
}

void WorldState::FillCollision(Event& e, const btPersistentManifold* m) const {
    const ColliderRec* ra = slots[KeyLow(e.key)].get();
    const ColliderRec* rb = slots[KeyHigh(e.key)].get();
    // Scenery has no body and counts as standing still. The velocities are those after the step,
    // so they already include the effect of the collision.
    auto velocityOf = [](const ColliderRec* c) {
        return c->body ? ToGlm(c->body->rigid->getLinearVelocity()) : glm::vec3(0.0f);
    };
    const glm::vec3 va = velocityOf(ra), vb = velocityOf(rb);
    auto base = [](Collision& col, const ColliderRec* other) {
        col.collider = other->component;
        col.rigidbody = other->body ? other->body->component : nullptr;
        col.gameObject = &other->component->GetGameObject();
        col.transform = &other->component->GetTransform();
        col.contactCount = 0;
        col.impulse = glm::vec3(0.0f);
    };
    base(e.forA, rb);
    base(e.forB, ra);
    // Each side sees how the other moves relative to itself. If A moves at (2, 0, 0) and B rests,
    // A gets (-2, 0, 0) and B gets (2, 0, 0).
    e.forA.relativeVelocity = vb - va;
    e.forB.relativeVelocity = va - vb;
    // An exit has no manifold: both parties and the velocities are filled in, while the contacts
    // and the impulse stay empty.
    if (!m) return;
    // Bullet's normal points from body 1 to body 0.
    const bool aIsBody0 = Resolve(m->getBody0(), m->getNumContacts() ? m->getContactPoint(0).m_index0 : -1) == ra;
    const int points = std::min(m->getNumContacts(), Collision::MaxContacts);
    glm::vec3 impulse(0.0f);
    for (int k = 0; k < points; ++k) {
        const btManifoldPoint& pt = m->getContactPoint(k);
        const glm::vec3 n = ToGlm(pt.m_normalWorldOnB);
        // A is the collider with the lower id, which says nothing about Bullet's order of the two
        // bodies. The normal is turned where needed, so it points towards A in both cases.
        const glm::vec3 towardsA = aIsBody0 ? n : -n;
        const glm::vec3 point = ToGlm((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * btScalar(0.5));
        ContactPoint& ca = e.forA.contacts[static_cast<size_t>(k)];
        ca.point = point;
        ca.normal = towardsA;
        ca.separation = pt.getDistance();
        ca.thisCollider = ra->component;
        ca.otherCollider = rb->component;
        // B gets the same contact from its own side: the point and the gap are equal, the normal
        // is reversed and the two colliders are swapped.
        ContactPoint& cb = e.forB.contacts[static_cast<size_t>(k)];
        cb = ca;
        cb.normal = -towardsA;
        cb.thisCollider = rb->component;
        cb.otherCollider = ra->component;
        // Only the impulse along the normal is summed, without friction, and only over the
        // contacts that fit in the array.
        impulse += towardsA * pt.getAppliedImpulse();
    }
    e.forA.contactCount = e.forB.contactCount = points;
    e.forA.impulse = impulse;
    e.forB.impulse = -impulse;
}

void WorldState::CompareAndQueue() {
    events.clear();
    // A slot is null once its collider was removed. This works because dead ids are not given out
    // again before the comparison is finished.
    auto dead = [&](uint64_t key) { return !slots[KeyLow(key)] || !slots[KeyHigh(key)]; };
    auto queue = [&](uint64_t key, bool enter) {
        Event& e = events.emplace_back();
        const bool trigger = KeyIsTrigger(key);
        e.category = trigger ? (enter ? Event::TriggerEnter : Event::TriggerExit) : (enter ? Event::CollisionEnter : Event::CollisionExit);
        e.key = key;
        const ColliderRec* ra = slots[KeyLow(key)].get();
        const ColliderRec* rb = slots[KeyHigh(key)].get();
        e.a = ra->component;
        e.b = rb->component;
        e.bodyA = ra->body ? ra->body->component : nullptr;
        e.bodyB = rb->body ? rb->body->component : nullptr;
        if (!trigger) {
            const btPersistentManifold* m = nullptr;
            if (enter) {
                // Finds the contact data of a new collision. When a pair has several manifolds,
                // one of them supplies the contacts.
                auto it = std::lower_bound(manifolds.begin(), manifolds.end(), key,
                                           [](const auto& x, uint64_t k) { return x.first < k; });
                if (it != manifolds.end() && it->first == key) m = it->second;
            }
            FillCollision(e, m);
        }
    };
    // Both lists are sorted, so one walk finds the differences. With keys {4, 9} now and {4, 6}
    // before, 4 is in both and stays silent, 6 has ended and 9 is new.
    size_t i = 0, j = 0;
    while (i < pairs.size() || j < lastPairs.size()) {
        if (j == lastPairs.size() || (i < pairs.size() && pairs[i] < lastPairs[j])) {
            queue(pairs[i++], true);
        } else if (i == pairs.size() || lastPairs[j] < pairs[i]) {
            const uint64_t key = lastPairs[j++];
            if (!dead(key)) queue(key, false); // a removed collider leaves without an exit
        } else {
            ++i;
            ++j;
        }
    }
    // The current pairs become the old ones. What `pairs` holds after the swap is cleared at the
    // next collection.
    lastPairs.swap(pairs);
    // Ids freed before this comparison are clean now; ones freed during the dispatch wait a step.
    freeIds.insert(freeIds.end(), deadIds.begin(), deadIds.end());
    deadIds.clear();
    // Events go out by category in the order of the enum, then by key. No two events share both,
    // so the order is the same in each run.
    std::sort(events.begin(), events.end(), [](const Event& x, const Event& y) {
        return x.category != y.category ? x.category < y.category : x.key < y.key;
    });
}

namespace {

template <class F>
void SendTo(GameObject& go, const Collider& receiver, int64_t& count, F&& call) {
    const auto& components = go.Components();
    const size_t n = components.size(); // components added by a callback join after the dispatch
    // Walks by index, because a callback may add or remove components and so move the list's
    // storage. The second condition covers a list that has become shorter.
    for (size_t i = 0; i < n && i < components.size(); ++i) {
        Component* c = components[i].get();
        if (!c->Enabled() || c->IsDestroyRequested() || !c->HasAwoken()) continue;
        call(*c);
        ++count;
        // Checked after each call: when a callback disables or destroys the receiving collider,
        // the remaining components hear nothing more of this event.
        if (!Participates(receiver)) return;
    }
}

} // namespace

// Runs last in the step, when the pair lists are settled. Callbacks may query the world or add and
// remove components, as none of that touches `events`.
void WorldState::Dispatch() {
    for (size_t i = 0; i < events.size(); ++i) {
        Event& e = events[i];
        Collider* a = e.a.Get();
        Collider* b = e.b.Get();
        // An earlier callback may have destroyed one of the two, in which case neither side gets
        // the event.
        if (!a || !b) continue;
        auto deliver = [&](Collider& receiver, Rigidbody* body, auto&& call) {
            if (!Participates(receiver)) return;
            GameObject& go = receiver.GetGameObject();
            SendTo(go, receiver, dispatched, call);
            // The body's object hears of it too when the collider sits on a different one: a
            // wheel's collider informs the wheel first and then the car. With both on the same
            // object the event is sent once.
            if (body && &body->GetGameObject() != &go && Participates(receiver))
                SendTo(body->GetGameObject(), receiver, dispatched, call);
        };
        switch (e.category) {
        case Event::TriggerEnter:
            deliver(*a, e.bodyA.Get(), [&](Component& c) { ComponentAccess::TriggerEnter(c, *b); });
            deliver(*b, e.bodyB.Get(), [&](Component& c) { ComponentAccess::TriggerEnter(c, *a); });
            break;
        case Event::TriggerExit:
            deliver(*a, e.bodyA.Get(), [&](Component& c) { ComponentAccess::TriggerExit(c, *b); });
            deliver(*b, e.bodyB.Get(), [&](Component& c) { ComponentAccess::TriggerExit(c, *a); });
            break;
        case Event::CollisionEnter:
            deliver(*a, e.bodyA.Get(), [&](Component& c) { ComponentAccess::CollisionEnter(c, e.forA); });
            deliver(*b, e.bodyB.Get(), [&](Component& c) { ComponentAccess::CollisionEnter(c, e.forB); });
            break;
        case Event::CollisionExit:
            deliver(*a, e.bodyA.Get(), [&](Component& c) { ComponentAccess::CollisionExit(c, e.forA); });
            deliver(*b, e.bodyB.Get(), [&](Component& c) { ComponentAccess::CollisionExit(c, e.forB); });
            break;
        }
    }
}

float WorldState::ClampRay(const glm::vec3& origin, float maxDistance) const {
    // Casting to infinity would cost the hit fraction all its precision: stop past the world's edge.
    btVector3 lo, hi;
    broadphase.getBroadphaseAabb(lo, hi);
    const glm::vec3 l = ToGlm(lo), h = ToGlm(hi);
    // Takes the farther side of the world's box on each axis, so its length reaches at least the
    // farthest corner. From the centre of a box reaching 10 units each way that is about 17.3,
    // plus 1 for a margin, and an endless ray stops at 18.3.
    const glm::vec3 far = glm::max(glm::abs(l - origin), glm::abs(h - origin));
    const float reach = glm::length(far) + 1.0f;
    // If the reach is too large for a float, a fixed length takes its place. A shorter maxDistance
    // wins in both cases.
    return std::isfinite(reach) ? std::min(maxDistance, reach) : std::min(maxDistance, 1e6f);
}

} // namespace PhysicsDetail

// ---- the engine system ---------------------------------------------------------------------------

PhysicsWorld::PhysicsWorld() : _s(std::make_unique<WorldState>()) {}

// Defined here, where WorldState is a complete type, since the unique_ptr needs that to destroy
// it.
PhysicsWorld::~PhysicsWorld() = default;

glm::vec3 PhysicsWorld::Gravity() const { return _s->gravity; }

void PhysicsWorld::SetGravity(const glm::vec3& gravity) {
    // One NaN here would spread into the velocity of each falling body, so the value is refused as
    // a whole.
    if (!std::isfinite(gravity.x) || !std::isfinite(gravity.y) || !std::isfinite(gravity.z)) {
        EngineLog::Error("Physics gravity must be finite; it was left unchanged.");
        return;
    }
    // ApplyState gives this copy to bodies that are built or edited later.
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
    // Poses go back to the transforms before the pairs are collected and the callbacks run, so
    // game code sees the positions that led to the event.
    s.WriteBack();
    // The simulation leaves the boxes where the bodies were before they moved. They are refreshed
    // here, so that the search for trigger candidates and later queries find the bodies at their
    // final place.
    s.world.updateAabbs();
    if (s.ghostCount > 0) s.world.computeOverlappingPairs(); // trigger candidates at the final poses
    s.CollectPairs();
    s.CompareAndQueue();
    s.Dispatch();
    ++s.steps;
}

// The first half of a fixed step without the simulation. Queries alone do not look at moved
// transforms, so a cast right after a move needs this call to meet the object at its new place.
void PhysicsWorld::SyncTransforms() {
    _s->Poll();
    _s->Flush();
    _s->SyncPoses();
    _s->world.updateAabbs();
}

// Steps and dispatched events count from the start of the world, while sweeps and touching pairs
// are those of the latest step. Colliders include those without a usable shape; triggers are only
// those in the world.
PhysicsWorld::Stats PhysicsWorld::GetStats() const {
    Stats st;
    st.steps = _s->steps;
    for (auto& c : _s->slots)
        if (c) ++st.colliders;
    st.bodies = _s->bodies.size();
    st.triggers = _s->ghostCount;
    st.touchingPairs = _s->lastPairs.size();
    st.sweeps = _s->sweeps;
    st.eventsDispatched = _s->dispatched;
    return st;
}

namespace {

bool FiniteVec(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Accepts the objects a query may report: in the mask, ours, and triggers only when asked for.
bool QueryAccepts(const btBroadphaseProxy* p, int mask, bool triggers) {
    // Only the query's mask is compared with the object's group. The layer matrix plays no part in
    // queries.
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
    // A hit on a body reports the body's transform, even when the collider sits on a child object.
    hit.transform = hit.rigidbody ? &hit.rigidbody->GetTransform() : &c.component->GetTransform();
}

} // namespace

bool PhysicsWorld::Raycast(const glm::vec3& origin, const glm::vec3& direction, RaycastHit& hit, float maxDistance,
                           int layerMask, QueryTriggerInteraction triggers) {
    WorldState& s = *_s;
    const float len = glm::length(direction);
    // The negated comparisons also reject NaN. `hit` is left untouched whenever the cast returns
    // false.
    if (!FiniteVec(origin) || !FiniteVec(direction) || !(len > 1e-12f) || !(maxDistance > 0)) return false;
    // Builds colliders added or marked since the last step, so they can be hit. Body settings are
    // left out because a cast does not read them.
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
            // Shortening the fraction makes Bullet ignore anything farther away, so the last
            // result accepted is the nearest one. The object must be stored as well, because
            // hasHit looks at it.
            m_closestHitFraction = r.m_hitFraction;
            m_collisionObject = r.m_collisionObject;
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
    // The fraction refers to the clamped distance: 0.2 of 50 units is a hit at 10.
    const float f = cb.m_closestHitFraction;
    FillHit(hit, *c, origin + dir * (distance * f), ToGlm(cb.normal), distance * f);
    return true;
}

bool PhysicsWorld::SphereCast(const glm::vec3& origin, float radius, const glm::vec3& direction, RaycastHit& hit,
                              float maxDistance, int layerMask, QueryTriggerInteraction triggers) {
    WorldState& s = *_s;
    const float len = glm::length(direction);
    if (!FiniteVec(origin) || !FiniteVec(direction) || !(len > 1e-12f) || !(maxDistance > 0) || !(radius >= 0) ||
        !std::isfinite(radius))
        return false;
    s.Flush(false);
    const glm::vec3 dir = direction / len;
    // An endless cast gets the radius on top of the clamped reach. A finite maxDistance gets
    // nothing extra, since the sphere's centre must not travel beyond it.
    const float distance = s.ClampRay(origin, maxDistance) + (std::isfinite(maxDistance) ? 0.0f : radius);
    // A radius of 0 is accepted and becomes a tiny sphere, which behaves nearly like a ray.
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
            // Despite its name, m_hitPointLocal is in world space for convex sweeps, so only the
            // normal may have to be turned.
            out->push_back({r.m_hitCollisionObject, r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1,
                            r.m_hitFraction, r.m_hitPointLocal, n});
            return m_closestHitFraction; // gather every hit: the nearest may start inside the sphere
        }
    } cb;
    cb.mask = layerMask;
    cb.triggers = HitsTriggers(triggers);
    cb.out = &s.castScratch;
    // The scratch list is shared by all sphere casts and keeps its storage, so it must be emptied
    // before each use.
    s.castScratch.clear();
    const btTransform from(btQuaternion::getIdentity(), start);
    const btTransform to(btQuaternion::getIdentity(), end);
    s.world.convexSweepTest(&sphere, from, to, cb);
    auto& hits = s.castScratch;
    // Nearest first, so the loop below can stop at the first hit it accepts and makes its overlap
    // test only for those before it.
    std::sort(hits.begin(), hits.end(), [](const auto& x, const auto& y) { return x.fraction < y.fraction; });
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(from);
    struct Overlap final : btCollisionWorld::ContactResultCallback {
        const btCollisionObject* probe = nullptr;
        int child = -1;
        bool found = false;
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                                 const btCollisionObjectWrapper*, int, int index1) override {
            // Only real overlap counts. A sphere that merely touches a surface at the start can
            // still hit it.
            if (cp.getDistance() >= 0) return 0;
            const int index = w0->getCollisionObject() == probe ? index1 : index0;
            // The child has to match as well: the sphere may start inside one collider of a body
            // and still hit another collider of the same body.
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
            // Touching without overlap is enough here, unlike in the start test of SphereCast.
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
    // TouchTest uses the same list during a step. Each user empties it first and reads it before
    // returning.
    s.touchScratch.clear();
    s.world.contactTest(&probe, cb);
    std::vector<const ColliderRec*> found;
    for (const auto& [o, child] : s.touchScratch)
        if (const ColliderRec* c = s.Resolve(o, child)) found.push_back(c);
    // A collider touched at several points is listed several times. Sorting brings the repeats
    // together for unique, and going by id keeps the result in the same order from run to run,
    // which addresses would not.
    std::sort(found.begin(), found.end(), [](const ColliderRec* x, const ColliderRec* y) { return x->id < y->id; });
    found.erase(std::unique(found.begin(), found.end()), found.end());
    result.reserve(found.size());
    for (const ColliderRec* c : found) result.push_back(c->component);
    return result;
}

void PhysicsWorld::AddCollider(Collider& collider) {
    // The record pointer shows whether a component is registered, so adding it twice has no
    // effect. The free functions clear it themselves.
    if (!collider._rec) collider._rec = &_s->NewCollider(collider);
}

void PhysicsWorld::RemoveCollider(Collider& collider) {
    if (collider._rec) _s->FreeCollider(*collider._rec);
}

void PhysicsWorld::AddBody(Rigidbody& body) {
    // The pointer is set only when NewBody has returned, so code called from there must not rely
    // on it.
    if (!body._rec) body._rec = &_s->NewBody(body);
}

void PhysicsWorld::RemoveBody(Rigidbody& body) {
    if (body._rec) _s->FreeBody(*body._rec);
}

void PhysicsWorld::AddJoint(Joint& joint) {
    if (joint._rec) return;
    auto rec = std::make_unique<JointRec>();
    rec->component = &joint;
    // The list owns the record through a unique_ptr, so this plain pointer stays good when the
    // list grows.
    joint._rec = rec.get();
    _s->joints.push_back(std::move(rec));
    _s->jointsPending = true;
}

void PhysicsWorld::RemoveJoint(Joint& joint) {
    JointRec* rec = joint._rec;
    if (!rec) return;
    // The world holds a plain pointer to the constraint, which must go before erasing the record
    // frees it.
    if (rec->constraint) _s->world.removeConstraint(rec->constraint.get());
    joint._rec = nullptr;
    std::erase_if(_s->joints, [&](const std::unique_ptr<JointRec>& p) { return p.get() == rec; });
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
