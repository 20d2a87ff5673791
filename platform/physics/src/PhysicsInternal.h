#pragma once
// The Bullet side of the physics components: one record per registered collider, body and joint,
// and the world that owns them, with the small helpers the world's pieces share. Private to the
// platform library.
#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/NarrowPhaseCollision/btConvexPenetrationDepthSolver.h>
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <array>
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Joint.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

namespace Platform::PhysicsDetail {

struct BodyRec;
struct ColliderRec;
struct WorldState;

inline btVector3 ToBt(const glm::vec3& v) { return {v.x, v.y, v.z}; }
inline glm::vec3 ToGlm(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion ToBt(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }
inline glm::quat ToGlm(const btQuaternion& q) { return {q.w(), q.x(), q.y(), q.z()}; }

// The world pose of a transform (position and rotation, no scale).
void WorldPose(const Transform& t, glm::vec3& position, glm::quat& rotation);

// Component by component: the fourth float of Bullet's vectors is padding.
inline bool SameTransform(const btTransform& a, const btTransform& b) {
    for (int row = 0; row < 3; ++row) {
        const btVector3& x = a.getBasis()[row];
        const btVector3& y = b.getBasis()[row];
        if (x.x() != y.x() || x.y() != y.y() || x.z() != y.z()) return false;
    }
    const btVector3& x = a.getOrigin();
    const btVector3& y = b.getOrigin();
    return x.x() == y.x() && x.y() == y.y() && x.z() == y.z();
}

inline btTransform ToBtTransform(const glm::vec3& p, const glm::quat& q) { return btTransform(ToBt(q), ToBt(p)); }

inline int LayerBit(int layer) { return layer >= 0 && layer < LayerMask::LayerCount ? static_cast<int>(1u << layer) : 0; }

inline int GroupOf(const btCollisionObject& o) {
    return o.getBroadphaseHandle() ? o.getBroadphaseHandle()->m_collisionFilterGroup : 0;
}

inline bool IsGhost(const btCollisionObject* o) { return (o->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0; }

inline const char* ObjectName(const Component& c) { return c.GetGameObject().Name().c_str(); }

// A box around every box the broadphase walk of a convex sweep covers: convexSweepTest widens its
// ray by the shape's box at the start rotation, grown by its turn along the path. `slack` keeps it
// on the safe side of rounding.
void PathBox(const btVector3& from, const btVector3& to, const btVector3& shapeLo, const btVector3& shapeHi, btScalar slack,
             btVector3& lo, btVector3& hi);

// What every Bullet object's user pointer points at.
struct Owner {
    BodyRec* body = nullptr;       // the body the object moves with; null for static scenery
    ColliderRec* single = nullptr; // the one collider the object stands for; null for a compound body
    // The poses the object's broadphase box was last computed from (its own and, for a dynamic
    // body, the predicted one the box also holds), to skip the refresh of a box that would not change.
    btTransform boxPose, boxMotion;
    bool boxKnown = false;
};

inline const Owner* OwnerOf(const btCollisionObject* o) { return static_cast<const Owner*>(o->getUserPointer()); }
inline const Owner* OwnerOf(const btBroadphaseProxy* p) {
    return OwnerOf(static_cast<const btCollisionObject*>(p->m_clientObject));
}

struct ColliderRec : Owner {
    Collider* component = nullptr;
    uint32_t id = 0;
    std::unique_ptr<btCollisionShape> shape;   // null: no usable shape, the collider is left out
    std::unique_ptr<btCollisionObject> object; // its own object: static scenery, or a trigger's ghost
    bool objectIsGhost = false;
    bool inWorld = false;   // its own object is in the Bullet world
    bool inBody = false;    // listed in its body's solids or triggers
    bool trigger = false;   // as built
    bool dirty = true;      // role or shape must be rebuilt at the next flush
    bool queued = false;    // listed in the world's dirty list
    bool onBodyObject = false;
    int childIndex = -1;    // in the body's compound; -1 when the body uses the shape directly
    // As built, to notice edits.
    int kind = -1;
    std::array<float, 4> params{};
    glm::vec3 center{0.0f};
    glm::vec3 scale{1.0f};
    int layer = 0;
    const Transform* parent = nullptr;
    btTransform offset = btTransform::getIdentity();      // the shape in its object's frame (the scaled centre)
    btTransform localToBody = btTransform::getIdentity(); // the shape in its body's frame
    glm::vec3 relPos{0.0f};                               // its object's pose in the body's frame (child objects)
    glm::quat relRot{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 lastPos{0.0f};                               // object pose last pushed (static scenery)
    glm::quat lastRot{1.0f, 0.0f, 0.0f, 0.0f};
    uint32_t poseStamp = 0; // its transform's pose stamp when relPos or lastPos was taken
    bool stampKnown = false;
    float minExtent = 0;    // the shape's thinnest side: moving further than half of it may skip a thin trigger
    bool reportedBadShape = false;
};

struct BodyRec : Owner {
    WorldState* world = nullptr;
    Rigidbody* component = nullptr;
    std::unique_ptr<btRigidBody> rigid;
    std::unique_ptr<btCompoundShape> compound; // when the body is not a single centred collider
    std::vector<ColliderRec*> solids;          // child order of the compound
    std::vector<ColliderRec*> triggers;        // ghosts that follow the body
    bool inWorld = false;
    bool shapeDirty = true;
    bool queued = false;
    bool stateKnown = false;
    // Applied state, to notice edits of the component's fields.
    bool kinematic = false;
    bool gravity = true;
    float mass = 1;
    float drag = 0;
    float angularDrag = 0;
    int layer = 0;
    const Transform* parent = nullptr;
    int depth = 0;
    bool wasActive = true;
    int stillSteps = 0; // kinematic: steps since it last moved (it sleeps from the second)
    glm::vec3 writtenPos{0.0f}; // the transform's world pose as the world last saw or wrote it
    glm::quat writtenRot{1.0f, 0.0f, 0.0f, 0.0f};
    btTransform prevWorld = btTransform::getIdentity(); // pose before this step (sweeps)
    uint32_t poseStamp = 0; // the transform's pose stamp when writtenPos was taken
    bool stampKnown = false;
    btTransform writtenBack = btTransform::getIdentity(); // the simulated pose last written to the transform
    bool writtenBackKnown = false;
};

struct JointRec {
    Joint* component = nullptr;
    std::unique_ptr<btTypedConstraint> constraint;
    BodyRec* a = nullptr;
    BodyRec* b = nullptr;
    bool warned = false;
};

// Refreshes the broadphase box only of the active objects that moved since their last refresh:
// a kinematic body standing still, or a body between the two refreshes of a step that did not
// move it, keeps its box (and its place in the broadphase's trees) as it is.
class World final : public btDiscreteDynamicsWorld {
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    void updateAabbs() override;
};

// Skips the narrow phase for pairs with a trigger: trigger overlaps get their own exact test.
class Dispatcher final : public btCollisionDispatcher {
public:
    using btCollisionDispatcher::btCollisionDispatcher;
    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override {
        if ((a->getCollisionFlags() | b->getCollisionFlags()) & btCollisionObject::CF_NO_CONTACT_RESPONSE) return false;
        return btCollisionDispatcher::needsCollision(a, b);
    }
};

// Broadphase pairs: the layer matrix (as group and mask bits), no static-static pairs, and no pairs
// within one body.
struct PairFilter final : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) || !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
            return false;
        const Owner* a = OwnerOf(p0);
        const Owner* b = OwnerOf(p1);
        if (!a || !b) return true;
        return (a->body || b->body) && a->body != b->body;
    }
};

// For trigger touch tests, where only "touching or not" counts: when the shapes' cores overlap,
// the shapes touch, and the depth Bullet's penetration solver would work out is never used.
struct OverlapOnlySolver final : btConvexPenetrationDepthSolver {
    bool calcPenDepth(btSimplexSolverInterface&, const btConvexShape*, const btConvexShape*, const btTransform&,
                      const btTransform&, btVector3& v, btVector3& pa, btVector3& pb, btIDebugDraw*) override {
        // Any witness pair a unit apart reports a depth below zero.
        v.setValue(0, 0, 1);
        pa.setValue(0, 0, 0);
        pb.setValue(0, 0, 1);
        return true;
    }
};

struct Event {
    enum Category : uint8_t { TriggerExit, TriggerEnter, CollisionExit, CollisionEnter };
    Category category = TriggerExit;
    uint64_t key = 0;
    Ref<Collider> a, b;
    Ref<Rigidbody> bodyA, bodyB;
    Collision forA, forB; // collisions only
};

struct WorldState {
    WorldState();
    ~WorldState();
    WorldState(const WorldState&) = delete;
    WorldState& operator=(const WorldState&) = delete;

    // Bullet's pools start at 4096 contact manifolds and algorithms, megabytes cleared for every
    // world (every session); a game keeps far fewer pairs at once, and more come from the heap.
    static btDefaultCollisionConstructionInfo PoolSizes() {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 1024;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 1024;
        return info;
    }
    btDefaultCollisionConfiguration config{PoolSizes()};
    Dispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    World world{&dispatcher, &broadphase, &solver, &config};
    btGhostPairCallback ghostCallback;
    PairFilter filter;
    // Trigger touch tests: the world's algorithms, but convex pairs skip the penetration depth.
    OverlapOnlySolver overlapSolver;
    btConvexConvexAlgorithm::CreateFunc overlapConvex{&overlapSolver};
    btCollisionDispatcher touchDispatcher{&config};
    glm::vec3 gravity = PhysicsWorld::DefaultGravity;

    std::vector<std::unique_ptr<ColliderRec>> slots; // by id; null slots are free or dead
    std::vector<uint32_t> freeIds;
    std::vector<uint32_t> deadIds;                   // freed since the last comparison of pairs
    std::vector<ColliderRec*> dirty;
    std::vector<std::unique_ptr<BodyRec>> bodies;    // parents before children
    std::vector<BodyRec*> dirtyBodies;
    std::vector<std::unique_ptr<JointRec>> joints;
    // Records of colliders and bodies that went, for the next ones (shots come and go all the time).
    std::vector<std::unique_ptr<ColliderRec>> spareColliders;
    std::vector<std::unique_ptr<BodyRec>> spareBodies;
    bool jointsPending = false;
    bool bodyOrderDirty = false;
    unsigned matrixVersion = 0;
    size_t ghostCount = 0;
    // The collision objects in the world by the layer of their filter group, so that a query
    // for a few layers can see at once that nothing of them is near.
    std::array<std::vector<const btCollisionObject*>, 32> inLayer;
    void Enter(const btCollisionObject* o, int group);
    void Leave(const btCollisionObject* o, int group);
    // False only when no object of the mask's layers has a broadphase box within the swept box:
    // then a sweep of that mask meets nothing. True when it may, or when the layers hold too many
    // objects for the check to pay.
    bool MayMeet(int mask, const btVector3& lo, const btVector3& hi) const;

    std::vector<uint64_t> pairs, lastPairs;
    std::vector<std::pair<uint64_t, btPersistentManifold*>> manifolds;
    std::vector<Event> events;
    std::vector<std::pair<const btCollisionObject*, int>> touchScratch;
    struct CastHit {
        const btCollisionObject* object;
        int child;
        float fraction;
        btVector3 point, normal;
    };
    std::vector<CastHit> castScratch;
    int64_t steps = 0;
    int64_t dispatched = 0;
    size_t sweeps = 0;

    // Registration.
    ColliderRec& NewCollider(Collider& c);
    void FreeCollider(ColliderRec& c);
    void MarkDirty(ColliderRec& c);
    void MarkBodyDirty(BodyRec& b);
    BodyRec& NewBody(Rigidbody& rb);
    void FreeBody(BodyRec& b);
    void DropJointsOf(const BodyRec& b);

    // The step.
    void Poll();
    // Brings Bullet up to date with the components. Queries skip the body settings (mass,
    // kinematic, gravity, drag): they change no shape, pose or filter a query reads.
    void Flush(bool applyBodySettings = true);
    void PrepareBody(BodyRec& b); // before a push: the body's shape, mass and kinematic switch are current
    void SyncPoses();
    void WriteBack();
    void CollectPairs();
    void CompareAndQueue();
    void Dispatch();

    // Pieces.
    void Rebuild(ColliderRec& c);
    void Detach(ColliderRec& c);
    void RebuildBody(BodyRec& b);
    void ApplyState(BodyRec& b, bool force);
    void AddBodyToWorld(BodyRec& b);
    void RemoveBodyFromWorld(BodyRec& b);
    void AddObject(ColliderRec& c);
    void RemoveObject(ColliderRec& c);
    void BuildJoints();
    void SortBodies();
    void Refilter();
    BodyRec* FindBodyFor(const Collider& c) const;
    ColliderRec* Resolve(const btCollisionObject* o, int child) const;
    void TouchTest(ColliderRec& ghost, const btCollisionObject* other);
    // Whether the two shapes touch (their margins included).
    bool TouchPair(const btCollisionObjectWrapper& self, const btCollisionObjectWrapper& other);
    // Leaves out the layers of `swept`, which the body's own cast covered.
    void Sweep(BodyRec& b, ColliderRec& c, int swept);
    void FillCollision(Event& e, const btPersistentManifold* m) const;
    float ClampRay(const glm::vec3& origin, float maxDistance) const;
};

// Pair keys: the two collider ids (lower first) and whether the pair is a trigger overlap.
inline uint64_t PairKey(uint32_t a, uint32_t b, bool trigger) {
    const uint64_t lo = a < b ? a : b, hi = a < b ? b : a;
    return lo << 33 | hi << 1 | (trigger ? 1u : 0u);
}
inline uint32_t KeyLow(uint64_t key) { return static_cast<uint32_t>(key >> 33); }
inline uint32_t KeyHigh(uint64_t key) { return static_cast<uint32_t>(key >> 1 & 0xFFFFFFFFu); }
inline bool KeyIsTrigger(uint64_t key) { return (key & 1u) != 0; }

} // namespace Platform::PhysicsDetail
