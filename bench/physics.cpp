// The physics layer against bare Bullet on one world: a floor, 200 dynamic bodies (boxes and
// spheres dropped in a grid, kicked every half second so they keep tumbling) and 50 static triggers.
//
// Ours: components on game objects, stepped by the engine's frame (one fixed step a frame), with
// pose write-back, touching-pair collection and dispatch of every enter/exit to the components.
// Reference: the same Bullet world built by hand (same shapes, order, filters, ghost objects, and the
// same narrow-phase shortcut for triggers), stepped directly; it reads back the moving bodies' poses
// into an array and runs the same touching-pair comparison, counting events instead of calling
// components. Both simulations are bit-identical, so both see the same events (checked below).
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"

using namespace Platform;

namespace {

// BodySpecs lays the bodies out ten to a row, so 200 gives 20 rows. The ROW line in main spells
// out 200 and 50 as text and has to be edited along with these constants.
constexpr int Bodies = 200;
constexpr int Triggers = 50;
constexpr int Steps = 500;
constexpr int DefaultRounds = 7;
// Seconds per step for both worlds. They stay bit-identical only while both are stepped by exactly
// this value.
constexpr float Dt = 0.02f;
// The largest distance at which Reference::Collect still counts two solid bodies as touching. It
// is taken from the physics layer so that both sides use the same threshold.
constexpr float ContactOffset = PhysicsWorld::ContactOffset;

// ---- the world, described once -------------------------------------------------------------------

struct BodySpec {
    // True for a unit box, false for a sphere of radius 0.5.
    bool box;
    glm::vec3 position;
    glm::quat rotation;
};
struct TriggerSpec {
    glm::vec3 position;
    glm::vec3 size;
};

// Both worlds build from this one list, and a body's place in it is its index in both bodies
// vectors. Body 37, for example, has x = 7, z = 3 and i % 5 = 2, so it starts at (5.4, 3.4,
// -15.4). Neighbours are 2.2 apart, more than a unit box's diagonal of about 1.73, so no two
// bodies overlap at the start.
std::vector<BodySpec> BodySpecs() {
    std::vector<BodySpec> out;
    for (int i = 0; i < Bodies; ++i) {
        const int x = i % 10, z = i / 10;
        const glm::vec3 p(-10.0f + 2.2f * x, 0.6f + 1.4f * static_cast<float>(i % 5), -22.0f + 2.2f * z);
        const glm::quat q = glm::normalize(QuaternionFromEuler({17.0f * i, 31.0f * i, 7.0f * i}));
        out.push_back({i % 2 == 0, p, q});
    }
    return out;
}

// Five columns by ten rows, 4.4 apart and 2.6 wide, so triggers never overlap one another. Each
// reaches from the floor's top at y = 0 up to y = 2, where the tumbling bodies pass through.
std::vector<TriggerSpec> TriggerSpecs() {
    std::vector<TriggerSpec> out;
    for (int i = 0; i < Triggers; ++i) {
        const int x = i % 5, z = i / 5;
        out.push_back({{-9.0f + 4.4f * x, 1.0f, -21.0f + 4.4f * z}, {2.6f, 2.0f, 2.6f}});
    }
    return out;
}

// Every 25 steps a quarter of the bodies gets a kick up and a spin.
bool Kick(int step, int i, glm::vec3& impulse, glm::vec3& torque) {
    // The quarter moves on by one at each kick. At step 50, step / 25 is 2, so bodies 2, 6, 10 and
    // so on are chosen, and a given body has its turn every 100 steps. When this returns false,
    // impulse and torque are left unset and must not be read.
    if (step % 25 != 0 || (i + step / 25) % 4 != 0) return false;
    impulse = {1.5f * std::sin(static_cast<float>(i)), 4.0f + static_cast<float>(i % 3), 1.5f * std::cos(static_cast<float>(i))};
    torque = {0.3f, 0.1f * static_cast<float>(i % 5), 0.1f};
    return true;
}

// ---- ours ------------------------------------------------------------------------------------------

struct Counter : Component {
    // One total shared by every Counter, so only one Ours may be running at a time. The floor
    // carries no Counter: a body touching the floor adds one event, a body touching a trigger or
    // another body adds two.
    static inline long events = 0;

protected:
    void OnTriggerEnter(Collider&) override { ++events; }
    void OnTriggerExit(Collider&) override { ++events; }
    void OnCollisionEnter(const Collision&) override { ++events; }
    void OnCollisionExit(const Collision&) override { ++events; }
};

struct Ours {
    Engine engine;
    std::vector<Rigidbody*> bodies;

    // Objects are created in the order floor, triggers, bodies, the same as in Reference. The
    // order can affect how contacts are solved, so changing it on one side only can make the
    // simulations drift apart.
    Ours() {
        Scene& scene = engine.GetScene();
        GameObject* floor = scene.CreateGameObject("floor");
        floor->GetTransform().SetPosition({0, -0.5f, 0});
        floor->AddComponent<BoxCollider>()->size = {60, 1, 60};
        for (const TriggerSpec& t : TriggerSpecs()) {
            GameObject* go = scene.CreateGameObject("trigger");
            go->GetTransform().SetPosition(t.position);
            auto* box = go->AddComponent<BoxCollider>();
            box->size = t.size;
            box->isTrigger = true;
            go->AddComponent<Counter>();
        }
        for (const BodySpec& b : BodySpecs()) {
            GameObject* go = scene.CreateGameObject("body");
            go->GetTransform().SetPosition(b.position);
            go->GetTransform().SetRotation(b.rotation);
            if (b.box) go->AddComponent<BoxCollider>();
            else go->AddComponent<SphereCollider>();
            auto* rb = go->AddComponent<Rigidbody>();
            // Matches the reference bodies, whose construction info leaves damping at Bullet's
            // default of zero.
            rb->angularDrag = 0;
            go->AddComponent<Counter>();
            bodies.push_back(rb);
        }
        // The total outlives each round, so it starts again from zero here, before the first step.
        Counter::events = 0;
    }

    // Kicks are given before the engine steps, the same order as in Reference::Step, so both
    // worlds feel them in the same step.
    void Step(int step) {
        for (int i = 0; i < Bodies; ++i) {
            glm::vec3 impulse, torque;
            if (!Kick(step, i, impulse, torque)) continue;
            bodies[static_cast<size_t>(i)]->AddForce(impulse, ForceMode::Impulse);
            bodies[static_cast<size_t>(i)]->AddTorque(torque, ForceMode::Impulse);
        }
        engine.Step(Dt);
    }
};

// Timing starts once the world is built and stops before it is torn down, so the result is the
// mean cost of a step alone. Staying out of line keeps this function separate from RunReference in
// a profile.
[[gnu::noinline]] double RunOurs(long& events) {
    Ours ours;
    const auto start = std::chrono::steady_clock::now();
    for (int step = 0; step < Steps; ++step) ours.Step(step);
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    events = Counter::events;
    return ns / Steps;
}

// ---- reference ---------------------------------------------------------------------------------------

struct SkipTriggers final : btCollisionDispatcher {
    using btCollisionDispatcher::btCollisionDispatcher;
    // One flagged object is enough to skip the pair, so no contact manifold is made for a trigger.
    // The broad phase still records the overlap, and Collect tests those pairs itself with
    // contactPairTest.
    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override {
        if ((a->getCollisionFlags() | b->getCollisionFlags()) & btCollisionObject::CF_NO_CONTACT_RESPONSE) return false;
        return btCollisionDispatcher::needsCollision(a, b);
    }
};

// What the physics layer's world does with boxes: refresh only those of active objects whose pose
// (or predicted pose) changed since their last refresh.
struct RefreshMovedBoxes final : btDiscreteDynamicsWorld {
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    // The two transforms an object's box was last computed from. While known is false they mean
    // nothing, and the first refresh always goes ahead.
    struct Seen {
        btTransform pose, motion;
        bool known = false;
    };
    std::vector<Seen> seen; // by user index
    // Exact comparison without a tolerance: the smallest movement has to refresh the box, or the
    // broad phase would work from other bounds than the physics layer's.
    static bool Same(const btTransform& a, const btTransform& b) {
        for (int row = 0; row < 3; ++row)
            for (int k = 0; k < 3; ++k)
                if (a.getBasis()[row][k] != b.getBasis()[row][k]) return false;
        for (int k = 0; k < 3; ++k)
            if (a.getOrigin()[k] != b.getOrigin()[k]) return false;
        return true;
    }
    void updateAabbs() override {
        for (int i = 0; i < m_collisionObjects.size(); ++i) {
            btCollisionObject* o = m_collisionObjects[i];
            // The floor and the ghosts are put to sleep at set-up, so they drop out here and keep
            // the box they got when added to the world.
            if (!o->isActive()) continue;
            // The user index picks the slot, so it must be set, unique and not negative before the
            // object is added. Bullet's default of -1 would turn into a huge index.
            const auto index = static_cast<size_t>(o->getUserIndex());
            if (seen.size() <= index) seen.resize(index + 1);
            Seen& s = seen[index];
            // Both transforms count because Bullet can stretch a moving body's box to cover its
            // predicted pose as well. A body whose pose stands still while its prediction changes
            // still needs a new box.
            if (s.known && Same(s.pose, o->getWorldTransform()) && Same(s.motion, o->getInterpolationWorldTransform())) continue;
            s = {o->getWorldTransform(), o->getInterpolationWorldTransform(), true};
            updateSingleAabb(o);
        }
    }
};

// Member order matters: the world is built from pointers to config, dispatcher, broadphase and
// solver, so these come before it and are destroyed after it.
struct Reference {
    btDefaultCollisionConfiguration config;
    SkipTriggers dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    RefreshMovedBoxes world{&dispatcher, &broadphase, &solver, &config};
    btGhostPairCallback ghostCallback;
    // Owns the shapes. Collision objects keep plain pointers to them, so shapes is declared before
    // the objects and outlives them.
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::unique_ptr<btCollisionObject> floor;
    std::vector<std::unique_ptr<btGhostObject>> ghosts;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    // Smallest full extent of each body: 1 for the unit box and for the sphere's diameter. Collect
    // sweeps a body that moves more than half of this in a step.
    std::vector<float> minExtent;
    std::vector<btTransform> previous;
    struct Pose {
        btVector3 position;
        btQuaternion rotation;
    };
    std::vector<Pose> poses;
    // Keys of the pairs touching now and after the step before. Compare needs both sorted and free
    // of duplicates, which the end of Collect provides.
    std::vector<uint64_t> pairs, lastPairs;
    std::vector<long> eventsPerObject;
    long events = 0;

    // Static things are group 2 and do not meet each other; bodies meet everything.
    static constexpr int StaticGroup = 2, BodyGroup = 1;

    // Bullet's quaternion takes w last, while glm's constructor takes it first, as in the identity
    // glm::quat(1, 0, 0, 0) used below.
    static btTransform Pose(const glm::vec3& p, const glm::quat& q) {
        return btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(p.x, p.y, p.z));
    }

    Reference() {
        // Has to equal the engine's gravity, or the two simulations part at the first step.
        world.setGravity(btVector3(0, -9.81f, 0));
        world.setForceUpdateAllAabbs(false);
        broadphase.m_deferedcollide = true; // as the physics layer: moved boxes' pairs in one walk a step
        // Without this callback Bullet does not fill the ghosts' overlap lists, and Collect would
        // find no trigger pairs.
        broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostCallback);
        // User indices run in creation order: floor 0, triggers 1 to 50, bodies 51 to 250. Compare
        // relies on the floor being 0, and eventsPerObject has one entry per index.
        int id = 0;
        // btBoxShape takes half extents, so this is the 60 x 1 x 60 floor of Ours.
        shapes.push_back(std::make_unique<btBoxShape>(btVector3(30, 0.5f, 30)));
        floor = std::make_unique<btCollisionObject>();
        floor->setCollisionShape(shapes.back().get());
        floor->setWorldTransform(Pose({0, -0.5f, 0}, glm::quat(1, 0, 0, 0)));
        floor->setUserIndex(id++);
        // Adding computes the object's box and puts it in the broad phase, so shape, transform and
        // user index are set first. Group 2 with mask ~2 rejects other static objects but accepts
        // bodies, which are group 1 and accept everything.
        world.addCollisionObject(floor.get(), StaticGroup, ~StaticGroup);
        floor->forceActivationState(ISLAND_SLEEPING);
        for (const TriggerSpec& t : TriggerSpecs()) {
            shapes.push_back(std::make_unique<btBoxShape>(btVector3(t.size.x, t.size.y, t.size.z) * 0.5f));
            auto g = std::make_unique<btGhostObject>();
            g->setCollisionShape(shapes.back().get());
            g->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);
            g->setWorldTransform(Pose(t.position, glm::quat(1, 0, 0, 0)));
            g->setUserIndex(id++);
            world.addCollisionObject(g.get(), StaticGroup, ~StaticGroup);
            g->forceActivationState(ISLAND_SLEEPING);
            ghosts.push_back(std::move(g));
        }
        for (const BodySpec& b : BodySpecs()) {
            if (b.box) shapes.push_back(std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f)));
            else shapes.push_back(std::make_unique<btSphereShape>(0.5f));
            btVector3 inertia;
            // Inertia for a mass of 1, the same mass as passed to the construction info below.
            shapes.back()->calculateLocalInertia(1, inertia);
            btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, shapes.back().get(), inertia);
            // The pose as the transform stores it (it normalizes what it is given).
            info.m_startWorldTransform = Pose(b.position, glm::normalize(b.rotation));
            auto body = std::make_unique<btRigidBody>(info);
            body->setUserIndex(id++);
            world.addRigidBody(body.get(), BodyGroup, -1);
            minExtent.push_back(1.0f);
            previous.push_back(body->getWorldTransform());
            bodies.push_back(std::move(body));
        }
        poses.resize(bodies.size());
        eventsPerObject.assign(static_cast<size_t>(id), 0);
    }

    // Objects leave the world while they, the ghost callback and the world are all still alive.
    // Left to member destruction, the objects would go first and the world would be holding
    // dangling pointers.
    ~Reference() {
        for (auto& b : bodies) world.removeRigidBody(b.get());
        for (auto& g : ghosts) world.removeCollisionObject(g.get());
        world.removeCollisionObject(floor.get());
    }

    // Packs a pair into one sortable number: the lower index from bit 33 up, the higher in bits 1
    // to 32, the trigger flag in bit 0. Trigger 3 with body 60 gives 3 << 33 | 120 | 1, whichever
    // is passed first. The flag keeps a trigger overlap distinct from a solid contact.
    static uint64_t Key(int a, int b, bool trigger) {
        const uint64_t lo = static_cast<uint64_t>(std::min(a, b)), hi = static_cast<uint64_t>(std::max(a, b));
        return lo << 33 | hi << 1 | (trigger ? 1u : 0u);
    }

    void Step(int step) {
        for (int i = 0; i < Bodies; ++i) {
            glm::vec3 impulse, torque;
            if (!Kick(step, i, impulse, torque)) continue;
            btRigidBody& b = *bodies[static_cast<size_t>(i)];
            // Applying an impulse does not wake a sleeping body in Bullet, and a sleeping body is
            // not moved, so without this the kick would have no effect.
            b.activate(true);
            b.applyCentralImpulse(btVector3(impulse.x, impulse.y, impulse.z));
            b.applyTorqueImpulse(btVector3(torque.x, torque.y, torque.z));
        }
        // With 0 substeps Bullet takes exactly one step of Dt, with no accumulator and no
        // interpolation between fixed steps.
        world.stepSimulation(Dt, 0);
        for (size_t i = 0; i < bodies.size(); ++i) {
            const btTransform& t = bodies[i]->getWorldTransform();
            poses[i] = {t.getOrigin(), t.getRotation()};
        }
        // Bullet finds pairs before it moves the bodies, so after the step the boxes and overlap
        // lists still describe the earlier poses. These two calls bring them up to date, and must
        // come before Collect reads the ghosts' lists.
        world.updateAabbs();
        world.computeOverlappingPairs();
        Collect();
        Compare();
    }

    void Collect() {
        pairs.clear();
        for (int i = 0, n = dispatcher.getNumManifolds(); i < n; ++i) {
            const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
            const int points = m->getNumContacts();
            // A manifold can outlive its contacts while the boxes still overlap; an empty one is
            // no touch.
            if (points == 0) continue;
            float closest = 1e30f;
            // One point close enough makes the pair touch, so only the smallest distance matters.
            // Bullet keeps points that have separated a little, hence the check against
            // ContactOffset.
            for (int k = 0; k < points; ++k) closest = std::min(closest, m->getContactPoint(k).getDistance());
            if (closest > ContactOffset) continue;
            pairs.push_back(Key(m->getBody0()->getUserIndex(), m->getBody1()->getUserIndex(), false));
        }
        struct Touch final : btCollisionWorld::ContactResultCallback {
            bool touching = false;
            btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int, const btCollisionObjectWrapper*, int,
                                     int) override {
                // Triggers count from actual contact, distance zero or less, without the margin
                // that solid pairs get.
                if (cp.getDistance() <= 0) touching = true;
                return 0;
            }
        };
        for (auto& g : ghosts) {
            for (int k = 0, n = g->getNumOverlappingObjects(); k < n; ++k) {
                btCollisionObject* o = g->getOverlappingObject(k);
                // Two overlapping triggers would each list the other, so only the one with the
                // lower index reports the pair.
                if ((o->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) && o->getUserIndex() < g->getUserIndex()) continue;
                Touch touch;
                // Overlapping boxes don't prove that the shapes meet, so the exact test runs for
                // each listed object.
                world.contactPairTest(g.get(), o, touch);
                if (touch.touching) pairs.push_back(Key(g->getUserIndex(), o->getUserIndex(), true));
            }
        }
        // Tunnelling sweeps for bodies that moved further than half their size (none do here).
        for (size_t i = 0; i < bodies.size(); ++i) {
            const btTransform& now = bodies[i]->getWorldTransform();
            // The limit is 0.5 units in one step of 0.02 s, which is a speed of 25 units per
            // second.
            if ((now.getOrigin() - previous[i].getOrigin()).length() > 0.5f * minExtent[i]) {
                struct Hits final : btCollisionWorld::ConvexResultCallback {
                    btScalar addSingleResult(btCollisionWorld::LocalConvexResult&, bool) override { return m_closestHitFraction; }
                } hits;
                world.convexSweepTest(static_cast<const btConvexShape*>(bodies[i]->getCollisionShape()), previous[i], now, hits);
            }
            // Updated whether or not a sweep ran, so the next step measures only its own movement.
            previous[i] = now;
        }
        std::sort(pairs.begin(), pairs.end());
        // Two objects can share more than one manifold. Without this a repeated key would look
        // like an extra enter or exit to the merge in Compare.
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    }

    // Walks both sorted lists together. A key only in pairs is an enter, a key only in lastPairs
    // an exit, and a key in both is skipped. With last {A, C} and now {A, B}, A is passed over, B
    // is noted as an enter and C as an exit. On the first step lastPairs is empty, so every pair
    // is an enter.
    void Compare() {
        auto note = [&](uint64_t key) {
            ++eventsPerObject[static_cast<size_t>(key >> 33)];
            ++eventsPerObject[static_cast<size_t>(key >> 1 & 0xFFFFFFFFu)];
            // Ours counts at the listeners: triggers and bodies, not the floor.
            events += (key >> 33) != 0 ? 2 : 1;
        };
        size_t i = 0, j = 0;
        while (i < pairs.size() || j < lastPairs.size()) {
            if (j == lastPairs.size() || (i < pairs.size() && pairs[i] < lastPairs[j])) note(pairs[i++]);
            else if (i == pairs.size() || lastPairs[j] < pairs[i]) note(lastPairs[j++]);
            else {
                ++i;
                ++j;
            }
        }
        // This step's pairs become the ones to compare with next time. The old list's storage is
        // used again once Collect clears it.
        lastPairs.swap(pairs);
    }
};

// Mirrors RunOurs, with set-up and teardown outside the timed part, so that the two figures can be
// divided.
[[gnu::noinline]] double RunReference(long& events) {
    Reference ref;
    const auto start = std::chrono::steady_clock::now();
    for (int step = 0; step < Steps; ++step) ref.Step(step);
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    events = ref.events;
    return ns / Steps;
}

// Steps both worlds side by side and names the first step where a body's pose differs.
int FirstDivergence() {
    Ours ours;
    Reference ref;
    for (int step = 0; step < Steps; ++step) {
        ours.Step(step);
        ref.Step(step);
        for (size_t i = 0; i < ours.bodies.size(); ++i) {
            const glm::vec3 p = ours.bodies[i]->Position();
            const btVector3& q = ref.bodies[i]->getWorldTransform().getOrigin();
            // Compares positions exactly, since the worlds should agree bit for bit. Rotations are
            // not compared; a difference there shows up only once it shifts a position.
            if (p.x != q.x() || p.y != q.y() || p.z != q.z()) {
                std::fprintf(stderr, "step %d body %zu: ours (%.9g %.9g %.9g) reference (%.9g %.9g %.9g)\n", step, i, p.x, p.y,
                             p.z, q.x(), q.y(), q.z());
                return step;
            }
        }
    }
    return -1;
}

// Takes a copy, so the caller's order is kept. The list must not be empty; with an even count the
// upper of the two middle values is returned, such as index 2 of 4.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--check") {
        const int step = FirstDivergence();
        std::fprintf(stderr, step < 0 ? "the worlds agree for %d steps\n" : "diverged\n", Steps);
        return step < 0 ? 0 : 1;
    }
    int rounds = DefaultRounds;
    // Text that is not a number reads as 0 and is raised to 1, so Median always gets at least one
    // time.
    if (argc > 2 && std::string(argv[1]) == "--rounds") rounds = std::max(1, std::atoi(argv[2])); // e.g. 1 under callgrind
    std::vector<double> ours, reference;
    long oursEvents = 0, referenceEvents = 0;
    // The two sides take turns within each round, so a slow spell on the machine tends to hit
    // both. The event counts are overwritten each time, and those of the last round are reported.
    for (int r = 0; r < rounds; ++r) {
        ours.push_back(RunOurs(oursEvents));
        reference.push_back(RunReference(referenceEvents));
    }
    const double o = Median(ours), ref = Median(reference);
    std::fprintf(stderr, "physics: %d steps a round, %d rounds; events ours %ld, reference %ld%s\n", Steps, rounds, oursEvents,
                 referenceEvents, oursEvents == referenceEvents ? "" : " (MISMATCH: the worlds diverged)");
    std::printf("ROW\tphysics: 200 bodies + 50 triggers per step\t%.0f ns\t%.0f ns\t%.2f\t<= 1.3\n", o, ref, o / ref);
    // A mismatch fails the run even though the ROW line is already printed, because times of two
    // diverged worlds don't measure the same work.
    return oursEvents == referenceEvents ? 0 : 1;
}
