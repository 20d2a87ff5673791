/*
 * Drives the physics components through an Engine whose frames last one fixed step each, and
 * checks poses, velocities, contact callbacks and queries. A test builds objects from colliders,
 * bodies and joints, changes fields or transforms, calls StepFrames, then reads the result.
 * Callbacks travel through ContactLog into the shared g_events list, which fixtures and case loops
 * clear. Most edits reach the simulation at the next step, so tests step before they check, and
 * loops destroy their objects and step once more to keep cases apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/Layers.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/Joint.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"
#include "support/EngineTest.h"

using namespace Platform;

namespace {

constexpr float Step = 0.02f; // one frame of exactly one fixed step

// Filled in callback order, so it shows not just what was reported but also who heard first. SetUp
// empties it before each test of the fixture; loops over cases empty it again, or lines of the
// previous case would be counted.
std::vector<std::string> g_events;

// Writes every contact callback it receives as "<object> <kind> <other object>".
class ContactLog : public Component {
public:
    // Runs after the line has been logged, so a handler that destroys or changes its own object
    // still leaves its entry in g_events.
    std::function<void(ContactLog&, Collider&)> onTriggerEnter;
    // Copies that outlive the callback. They hold pointers to the other object's parts, so they
    // may be followed only while that object exists.
    std::vector<Collision> collisionEnters;
    std::vector<Collision> collisionExits;

protected:
    void OnTriggerEnter(Collider& other) override {
        g_events.push_back(Name() + " trigger-enter " + other.Name());
        if (onTriggerEnter) onTriggerEnter(*this, other);
    }
    void OnTriggerExit(Collider& other) override { g_events.push_back(Name() + " trigger-exit " + other.Name()); }
    void OnCollisionEnter(const Collision& c) override {
        g_events.push_back(Name() + " collision-enter " + c.gameObject->Name());
        collisionEnters.push_back(c);
    }
    void OnCollisionExit(const Collision& c) override {
        g_events.push_back(Name() + " collision-exit " + c.gameObject->Name());
        collisionExits.push_back(c);
    }
};

class PhysicsTest : public TestSupport::EngineTest {
protected:
    // Hands the step length to the base fixture, so StepFrames(n) advances the simulation by n
    // fixed steps and drops can be worked out by counting frames.
    PhysicsTest() : EngineTest(Step) {}
    void SetUp() override { g_events.clear(); }

    // Makes static scenery: without a Rigidbody the box stays where it is put, until Body is
    // called on it. The size is the full edge length, so a unit box reaches 0.5 from its centre.
    GameObject* Box(const std::string& name, glm::vec3 position, glm::vec3 size, bool trigger = false) {
        GameObject* go = scene.CreateGameObject(name);
        go->GetTransform().SetPosition(position);
        auto* box = go->AddComponent<BoxCollider>();
        box->size = size;
        box->isTrigger = trigger;
        return go;
    }
    // One unit thick and centred at -0.5, so its top lies at y = 0 and a resting height equals the
    // distance from an object's centre to its underside.
    GameObject* Floor() { return Box("floor", {0, -0.5f, 0}, {20, 1, 20}); }
    GameObject* Ball(const std::string& name, glm::vec3 position, float radius, bool trigger = false) {
        GameObject* go = scene.CreateGameObject(name);
        go->GetTransform().SetPosition(position);
        auto* s = go->AddComponent<SphereCollider>();
        s->radius = radius;
        s->isTrigger = trigger;
        return go;
    }
    static Rigidbody* Body(GameObject* go, float mass = 1, bool kinematic = false) {
        auto* rb = go->AddComponent<Rigidbody>();
        rb->mass = mass;
        rb->isKinematic = kinematic;
        // No angular drag, so a spin changes only through pushes, contacts and joints and can be
        // compared with a worked value.
        rb->angularDrag = 0;
        return rb;
    }
    static ContactLog* Listen(GameObject* go) { return go->AddComponent<ContactLog>(); }
    static float Y(GameObject* go) { return go->GetTransform().Position().y; }

    // Bound to the engine of the base fixture, which is constructed before this member.
    Scene& scene = engine.GetScene();
};

// Takes a copy and sorts it, for checks where the set of callbacks matters but the order between
// the two objects does not.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

int Count(const std::string& line) { return static_cast<int>(std::count(g_events.begin(), g_events.end(), line)); }

// ---- falling, resting, gravity ---------------------------------------------------------------------

TEST_F(PhysicsTest, BodyFallsUnderGravityAndComesToRestOnABox) {
    Floor();
    GameObject* box = Box("box", {0, 3, 0}, {1, 1, 1});
    Rigidbody* rb = Body(box);
    StepFrames(10);
    // Semi-implicit Euler from rest: after n steps the drop is g dt^2 n (n + 1) / 2.
    EXPECT_NEAR(Y(box), 3.0f - 9.81f * Step * Step * 55.0f, 1e-4f);
    EXPECT_NEAR(rb->Velocity().y, -9.81f * Step * 10, 1e-4f);
    StepFrames(150);
    EXPECT_NEAR(Y(box), 0.5f, 0.02f); // resting on the floor's top at y = 0
    EXPECT_LT(glm::length(rb->Velocity()), 0.05f);
    EXPECT_NEAR(box->GetTransform().Position().x, 0.0f, 1e-3f);
}

// Runs the same pile of tilted boxes in two separate engines and compares the final poses. Results
// that depended on memory addresses, on uninitialised values or on anything left over from the
// first engine would differ in the second.
TEST(PhysicsDeterminismTest, SameScenarioTwiceGivesBitIdenticalPoses) {
    auto run = [] {
        Engine e;
        Scene& s = e.GetScene();
        GameObject* floor = s.CreateGameObject("floor");
        floor->AddComponent<BoxCollider>()->size = {20, 1, 20};
        floor->GetTransform().SetPosition({0, -0.5f, 0});
        std::vector<GameObject*> bodies;
        for (int i = 0; i < 6; ++i) {
            GameObject* go = s.CreateGameObject("b" + std::to_string(i));
            // Each box is set a little aside from the one below and turned further, so they tumble
            // over one another and tiny differences would grow over the 120 steps.
            go->GetTransform().SetPosition({0.3f * i, 1.0f + 1.1f * i, 0.2f * i});
            go->GetTransform().SetEulerAngles({10.0f * i, 20.0f * i, 0});
            go->AddComponent<BoxCollider>();
            go->AddComponent<Rigidbody>();
            bodies.push_back(go);
        }
        for (int i = 0; i < 120; ++i) e.Step(Step);
        std::vector<float> out;
        for (GameObject* go : bodies) {
            const glm::vec3 p = go->GetTransform().Position();
            const glm::quat q = go->GetTransform().Rotation();
            out.insert(out.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
        }
        return out;
    };
    // Six bodies with seven floats each are compared without tolerance. A NaN would fail too, as
    // it is unequal to itself.
    EXPECT_EQ(run(), run());
}

TEST_F(PhysicsTest, GravityCanBeSwitchedPerBodyAndChangedForTheWorld) {
    GameObject* a = Ball("a", {0, 10, 0}, 0.5f);
    Rigidbody* rb = Body(a);
    rb->useGravity = false;
    StepFrames(10);
    EXPECT_FLOAT_EQ(Y(a), 10.0f);
    EXPECT_EQ(rb->Velocity(), glm::vec3(0.0f));

    rb->useGravity = true;
    StepFrames(1);
    // One step of gravity adds 9.81 * 0.02 = 0.196 downwards, although the body has rested
    // weightless for ten steps.
    EXPECT_NEAR(rb->Velocity().y, -9.81f * Step, 1e-5f);

    rb->useGravity = false; // keeps its speed, gains no more
    StepFrames(5);
    EXPECT_NEAR(rb->Velocity().y, -9.81f * Step, 1e-5f);

    rb->useGravity = true;
    Physics::SetGravity({0, 0, 2});
    EXPECT_EQ(Physics::Gravity(), glm::vec3(0, 0, 2));
    // Taken after the gravity change and before the step, so the differences below hold the gain
    // of one step alone: 2 * 0.02 = 0.04 along z and nothing along y.
    const glm::vec3 before = rb->Velocity();
    StepFrames(1);
    EXPECT_NEAR(rb->Velocity().z - before.z, 2 * Step, 1e-5f);
    EXPECT_NEAR(rb->Velocity().y, before.y, 1e-5f);
}

// ---- kinematic bodies --------------------------------------------------------------------------

TEST_F(PhysicsTest, KinematicBodyFollowsItsTransformAndFallsOnceSwitchedToDynamic) {
    Floor();
    GameObject* car = Box("car", {0, 5, 0}, {1, 1, 2});
    Rigidbody* rb = Body(car, 2, true);
    StepFrames(20);
    EXPECT_FLOAT_EQ(Y(car), 5.0f); // kinematic: no gravity

    car->GetTransform().SetPosition({3, 6, 0});
    StepFrames(1);
    // Compared without tolerance: a kinematic body takes the pose from its transform, and the step
    // must not write a rounded one back. The body's own position has to agree.
    EXPECT_EQ(car->GetTransform().Position(), glm::vec3(3, 6, 0));
    EXPECT_EQ(rb->Position(), glm::vec3(3, 6, 0));

    rb->isKinematic = false;
    StepFrames(1);
    EXPECT_LT(rb->Velocity().y, 0.0f);
    EXPECT_LT(Y(car), 6.0f);
    StepFrames(150);
    EXPECT_NEAR(Y(car), 0.5f, 0.02f); // fell all the way and rests on the floor

    rb->isKinematic = true; // and back: frozen where it is, whatever gravity says
    const glm::vec3 at = car->GetTransform().Position();
    StepFrames(20);
    // An exact match shows that neither gravity nor a leftover velocity moves the body once it is
    // kinematic again.
    EXPECT_EQ(car->GetTransform().Position(), at);
}

TEST_F(PhysicsTest, SwitchingToDynamicAndPushingInOneBreathPushesTheDynamicBody) {
    // The ragdoll switch: kinematic off, then an impulse, with no physics step in between.
    GameObject* bone = Ball("bone", {0, 5, 0}, 0.2f);
    Rigidbody* rb = Body(bone, 2, true);
    StepFrames(2);
    rb->AddForce({4, 0, 0}, ForceMode::Impulse);
    EXPECT_EQ(rb->Velocity(), glm::vec3(0.0f)); // still kinematic: ignored
    rb->isKinematic = false;
    rb->AddForce({4, 0, 0}, ForceMode::Impulse);
    // 4 / 2 kg = 2, read before any step. AddForce therefore has to act on the switched flag
    // itself instead of waiting for the next step to pick it up.
    EXPECT_NEAR(rb->Velocity().x, 2.0f, 1e-5f);
    StepFrames(1);
    EXPECT_GT(bone->GetTransform().Position().x, 0.0f);
}

TEST_F(PhysicsTest, KinematicBodyPushesDynamicBodiesOutOfItsWay) {
    Floor();
    GameObject* crate = Box("crate", {0, 0.5f, 0}, {1, 1, 1});
    Body(crate);
    GameObject* pusher = Box("pusher", {-2, 0.5f, 0}, {1, 1, 1});
    Rigidbody* prb = Body(pusher, 1, true);
    // Sixty moves of 0.05 carry the pusher 3 units, from -2 to 1. Each target builds on the
    // position reached in the step before.
    for (int i = 0; i < 60; ++i) {
        prb->MovePosition(pusher->GetTransform().Position() + glm::vec3(0.05f, 0, 0));
        StepFrames(1);
    }
    EXPECT_NEAR(pusher->GetTransform().Position().x, 1.0f, 1e-4f);
    // The pusher's front face ends at 1.5, so a crate in touch with it has its centre near 2. The
    // limit of 1.5 leaves room for some sinking in but not for passing through.
    EXPECT_GT(crate->GetTransform().Position().x, 1.5f);
}

// A kinematic body at rest for a while (asleep to Bullet) moves, pushes and lifts as one that
// never stopped: its first move has its velocity, and the bodies on it are carried along.
TEST_F(PhysicsTest, KinematicBodyStartingAfterAStandstillCarriesWhatRestsOnIt) {
    Floor();
    GameObject* lift = Box("lift", {0, 0.25f, 0}, {4, 0.5f, 4});
    Rigidbody* lrb = Body(lift, 1, true);
    GameObject* crate = Box("crate", {0, 1.0f, 0}, {1, 1, 1});
    Rigidbody* crb = Body(crate);
    StepFrames(200); // the crate settles and sleeps; the lift has long stood still
    EXPECT_TRUE(crb->IsSleeping());
    // The lift has stood as long as the crate but must not report sleep, even if the solver treats
    // it as asleep inside.
    EXPECT_FALSE(lrb->IsSleeping());
    const float restY = Y(crate);
    for (int i = 0; i < 20; ++i) {
        lrb->MovePosition(lift->GetTransform().Position() + glm::vec3(0, 0.02f, 0));
        StepFrames(1);
        // 0.02 units in a step of 0.02 seconds is 1 unit per second, and it must show in the first
        // moving step. Without that velocity the contact would not carry the crate.
        if (i == 0) EXPECT_NEAR(lrb->Velocity().y, 0.02f / Step, 1e-3f);
    }
    EXPECT_NEAR(Y(lift), 0.25f + 0.4f, 1e-4f);
    // The crate has to rise by the same 20 * 0.02 = 0.4 as the lift; the wider tolerance allows
    // for contact give.
    EXPECT_NEAR(Y(crate), restY + 0.4f, 0.03f);
    StepFrames(2);
    EXPECT_EQ(lrb->Velocity(), glm::vec3(0.0f)); // standing again
    // Sideways after another standstill: the crate on it is pushed by a wall of it.
    StepFrames(100);
    // The wall spans y 0.5 to 2.5 and so cuts through the lift, whose top is now at 0.9. Both are
    // kinematic and do not push each other, so the crate alone gives way.
    GameObject* wall = Box("wall", {-3, 1.5f, 0}, {0.5f, 2, 4});
    Rigidbody* wrb = Body(wall, 1, true);
    StepFrames(100);
    for (int i = 0; i < 60; ++i) { // its face ends 0.75 past the crate's resting place
        wrb->MovePosition(wall->GetTransform().Position() + glm::vec3(0.05f, 0, 0));
        StepFrames(1);
    }
    EXPECT_GT(crate->GetTransform().Position().x, 0.5f);
}

// ---- forces ------------------------------------------------------------------------------------

struct ForceCase {
    ForceMode mode;
    float immediate; // velocity right after the call, for a push of 4 on a 2 kg body
    float afterStep; // velocity after one fixed step
};

TEST_F(PhysicsTest, ForceModesChangeVelocityAsDocumented) {
    // A push of 4 on 2 kg. Impulse and velocity change act during the call; force and acceleration
    // are gathered and act over the next step, giving 4 * 0.02 / 2 = 0.04 and 4 * 0.02 = 0.08.
    const ForceCase cases[] = {
        {ForceMode::Impulse, 2.0f, 2.0f},               // J / m
        {ForceMode::VelocityChange, 4.0f, 4.0f},        // mass ignored
        {ForceMode::Force, 0.0f, 4.0f * Step / 2.0f},   // F dt / m over the next step
        {ForceMode::Acceleration, 0.0f, 4.0f * Step},   // a dt
    };
    for (const ForceCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        GameObject* go = Ball("b", {0, 0, 0}, 0.5f);
        Rigidbody* rb = Body(go, 2);
        rb->useGravity = false;
        StepFrames(1);
        rb->AddForce({4, 0, 0}, c.mode);
        EXPECT_NEAR(rb->Velocity().x, c.immediate, 1e-5f);
        StepFrames(1);
        EXPECT_NEAR(rb->Velocity().x, c.afterStep, 1e-5f);
        StepFrames(1); // a continuous force lasts one step only
        EXPECT_NEAR(rb->Velocity().x, c.afterStep, 1e-5f);
        // The next ball is placed at the same spot, so this one has to be gone from the world
        // first or the two would collide and spoil the velocities.
        scene.Destroy(go);
        StepFrames(1);
    }
}

TEST_F(PhysicsTest, ForceAtAnOffsetAlsoSpinsTheBody) {
    GameObject* go = Box("b", {0, 0, 0}, {1, 1, 1});
    Rigidbody* rb = Body(go);
    rb->useGravity = false;
    StepFrames(1);
    // The lever arm (1, 0, 0) crossed with the push (0, 0, 1) gives a torque of (0, -1, 0), while
    // the centre still gains the full 1 / 1 kg along z.
    rb->AddForceAtPosition({0, 0, 1}, {1, 0, 0}, ForceMode::Impulse);
    EXPECT_NEAR(rb->Velocity().z, 1.0f, 1e-5f);
    EXPECT_LT(rb->AngularVelocity().y, -0.1f); // +z push at +x turns it about -y
    rb->AddTorque({0, 0, 3}, ForceMode::VelocityChange);
    // With VelocityChange the 3 is added to the spin directly, with no division by the moment of
    // inertia.
    EXPECT_NEAR(rb->AngularVelocity().z, 3.0f, 1e-5f);
}

struct ExplosionCase {
    const char* name;
    glm::vec3 body;
    float radius;
    float upwards;
    glm::vec3 expected; // velocity of a 1 kg body after an impulse explosion of 10 at the origin
};

TEST_F(PhysicsTest, ExplosionForceFallsOffLinearlyAndTiltsUpwards) {
    // With the upwards modifier of 1 the centre counts as (0, -1, 0), so the body at (2, 0, 0)
    // lies in direction (2, 1, 0) of length sqrt(5). The push of 10 splits into 2 * s and 1 * s,
    // about 8.94 and 4.47.
    const float s = 10.0f / std::sqrt(5.0f);
    // Fall-off is 1 - distance / radius: at 2 of 4 the push is 10 * 0.5 = 5, at 4 of 4 it is 0.
    // Radius 0 switches fall-off off. The last row expects the full 10, so lowering the centre by
    // 0.3 must not weaken the push.
    const ExplosionCase cases[] = {
        {"at half the radius", {2, 0, 0}, 4, 0, {5, 0, 0}},
        {"at the edge", {4, 0, 0}, 4, 0, {0, 0, 0}},
        {"beyond the radius", {5, 0, 0}, 4, 0, {0, 0, 0}},
        {"radius 0 reaches everywhere", {0, 0, 50}, 0, 0, {0, 0, 10}},
        {"upwards modifier lowers the centre", {2, 0, 0}, 0, 1, {2 * s, 1 * s, 0}},
        {"body at the centre goes straight up", {0, 0, 0}, 4, 0.3f, {0, 10, 0}},
    };
    for (const ExplosionCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject* go = Ball("b", c.body, 0.25f);
        Rigidbody* rb = Body(go);
        rb->useGravity = false;
        rb->AddExplosionForce(10, {0, 0, 0}, c.radius, c.upwards, ForceMode::Impulse);
        // Read without a step, because an impulse changes the velocity within the call.
        const glm::vec3 v = rb->Velocity();
        EXPECT_NEAR(v.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(v.y, c.expected.y, 1e-4f);
        EXPECT_NEAR(v.z, c.expected.z, 1e-4f);
        scene.Destroy(go);
        StepFrames(1);
    }
}

TEST_F(PhysicsTest, PushesOnInactiveOrKinematicBodiesAndNonFiniteValuesDoNothing) {
    GameObject* go = Ball("b", {0, 0, 0}, 0.5f);
    Rigidbody* rb = Body(go);
    rb->useGravity = false;
    // Collects engine messages from here on, so the complaint about the NaN push can be checked.
    EngineLog::Capture log;
    rb->AddForce({NAN, 0, 0}, ForceMode::Impulse);
    EXPECT_TRUE(log.Contains(LogChannel::Error, "not finite"));
    EXPECT_EQ(rb->Velocity(), glm::vec3(0.0f));
    go->SetActive(false);
    // A push on an inactive body is dropped, while a velocity set on it is kept. That is why the
    // velocity below is (0, 3, 0), with no trace of the 1 along x.
    rb->AddForce({1, 0, 0}, ForceMode::Impulse);
    rb->SetVelocity({0, 3, 0}); // kept for when it comes back
    go->SetActive(true);
    EXPECT_EQ(rb->Velocity(), glm::vec3(0, 3, 0));
    StepFrames(1);
    EXPECT_NEAR(Y(go), 3 * Step, 1e-5f);
}

// ---- triggers ----------------------------------------------------------------------------------

struct TunnelCase {
    const char* name;
    bool moverIsTrigger;
    bool crowd; // many other objects on the layer: the sweep walks the whole broadphase
    bool spin;  // the mover turns while it crosses
};

TEST_F(PhysicsTest, FastKinematicBodyCrossingAThinTriggerEntersOnceThenExits) {
    const TunnelCase cases[] = {{"solid mover", false, false, false},
                                {"trigger mover", true, false, false},
                                {"trigger mover in a crowd", true, true, false},
                                {"spinning solid mover", false, false, true}};
    for (const TunnelCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_events.clear();
        std::vector<GameObject*> crowd;
        // The condition includes c.crowd, so the other cases make none. The boxes stand some 50
        // units away and never take part in a contact.
        for (int i = 0; c.crowd && i < 30; ++i) crowd.push_back(Box("far", {50.0f + 2 * i, 0, 50}, {1, 1, 1}));
        GameObject* gate = Box("gate", {0, 0, 0}, {4, 4, 0.05f}, true);
        Listen(gate);
        GameObject* car = Ball("car", {0, 0, -5.3f}, 0.1f, c.moverIsTrigger);
        Body(car, 1, true);
        Listen(car);
        StepFrames(1);
        // The statistics are read after each step and collected over the run, since the sweep may
        // show up only in the step that crosses the gate.
        bool swept = false;
        // 2 units a step: never overlapping the 5 cm gate at any step's end.
        for (int i = 0; i < 6; ++i) {
            // After the first move the car is at -3.3, then at -1.3, then at 0.7: the third move
            // jumps over the gate at z = 0, so both enters are due at i = 2.
            car->GetTransform().Translate({0, 0, 2});
            if (c.spin) car->GetTransform().Rotate({0, 75, 30});
            StepFrames(1);
            swept = swept || System<PhysicsWorld>().GetStats().sweeps > 0;
            // (Which of the pair hears first follows the colliders' ids, which earlier cases reuse.)
            if (i == 2) EXPECT_EQ(Sorted(g_events), (std::vector<std::string>{"car trigger-enter gate", "gate trigger-enter car"}));
        }
        EXPECT_TRUE(swept);
        // Two enters and two exits over all six moves. A sweep that reported the gate again in a
        // later step would add lines.
        ASSERT_EQ(g_events.size(), 4u);
        EXPECT_EQ(Sorted({g_events[2], g_events[3]}), (std::vector<std::string>{"car trigger-exit gate", "gate trigger-exit car"}));
        scene.Destroy(gate);
        scene.Destroy(car);
        for (GameObject* o : crowd) scene.Destroy(o);
        StepFrames(1);
    }
}

// A body's own cast ahead of it (a bullet's) stands for the world's sweep of the layers it covered.
TEST_F(PhysicsTest, PathSweptByTheBodyItselfIsNotSweptAgainForThoseLayers) {
    constexpr int GateLayer = 5;
    struct Case {
        const char* name;
        int swept;        // the layers the mover's own cast covered
        bool worldSweeps; // the world still sweeps (for the layers left)
        bool entersGate;  // ...and finds the gate
    };
    // A mask without the gate's layer leaves the gate for the world to find. 1 << 5 takes just
    // that layer away, so a sweep still runs but does not meet the gate. ~0 leaves no layer, so no
    // sweep runs at all.
    const Case cases[] = {{"nothing swept by the body", 0, true, true},
                          {"another layer swept by the body", 1 << 3, true, true},
                          {"the gate's layer swept by the body", 1 << GateLayer, true, false},
                          {"every layer swept by the body", ~0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_events.clear();
        GameObject* gate = Box("gate", {0, 0, 0}, {4, 4, 0.05f}, true);
        gate->SetLayer(GateLayer);
        Listen(gate);
        GameObject* bullet = Ball("bullet", {0, 0, -5.3f}, 0.1f, true);
        Rigidbody* rb = Body(bullet);
        rb->useGravity = false;
        rb->SetVelocity({0, 0, 100}); // 2 units a step: never inside the 5 cm gate at a step's end
        StepFrames(1);
        bool swept = false;
        for (int i = 0; i < 5; ++i) {
            // Repeated before each step, because the statement holds for one step and is then
            // forgotten.
            rb->SetPathSwept(c.swept);
            StepFrames(1);
            swept = swept || System<PhysicsWorld>().GetStats().sweeps > 0;
        }
        EXPECT_EQ(swept, c.worldSweeps);
        EXPECT_EQ(Count("gate trigger-enter bullet"), c.entersGate ? 1 : 0);
        // Only the step it was said for: the next one sweeps as usual.
        rb->SetVelocity({0, 0, -100});
        StepFrames(5);
        EXPECT_EQ(Count("gate trigger-enter bullet"), c.entersGate ? 2 : 1);
        scene.Destroy(gate);
        scene.Destroy(bullet);
        StepFrames(1);
    }
}

// Bodies that stand still keep their broadphase boxes between steps; whatever moves them, by hand,
// by a child's move or by the simulation, gets its box refreshed for the very step it moved in.
TEST_F(PhysicsTest, BodiesThatStoodStillTouchAtTheStepTheyFirstMove) {
    struct Case {
        const char* name;
        bool kinematic;
        bool moveChild; // the collider sits on a child object, which moves; the body stays
    };
    const Case cases[] = {{"kinematic body moved by its transform", true, false},
                          {"kinematic body whose child collider moves", true, true},
                          {"dynamic body at rest pushed", false, false},
                          {"dynamic body whose child collider moves", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_events.clear();
        GameObject* zone = Box("zone", {0, 0, 0}, {1, 1, 1}, true);
        Listen(zone);
        GameObject* mover = scene.CreateGameObject("mover");
        mover->GetTransform().SetPosition({-1.2f, 0, 0});
        GameObject* part = Box("part", {-1.2f, 0, 0}, {1, 1, 1});
        // Without the second argument the part keeps its place in the world, so its local position
        // becomes zero. The mover carries the body and the part carries the collider, which is why
        // the events name the part.
        part->GetTransform().SetParent(&mover->GetTransform());
        Rigidbody* rb = Body(mover, 1, c.kinematic);
        rb->useGravity = false;
        StepFrames(30); // long enough to settle (and fall asleep when dynamic)
        // The part's near face is at -0.7 and the zone's at -0.5, so settling for 30 steps must
        // report nothing.
        EXPECT_TRUE(g_events.empty());
        // 0.4 on, 0.2 into the zone: too small a move for a sweep; only the refreshed box finds the pair.
        if (c.moveChild) part->GetTransform().SetLocalPosition({0.4f, 0, 0});
        else if (c.kinematic) mover->GetTransform().SetPosition({-0.8f, 0, 0});
        else rb->SetVelocity({0.4f / Step, 0, 0});
        StepFrames(1);
        // 20 units per second for one step was the 0.4 needed. Stopped here, the body stays inside
        // the zone for the twenty steps below.
        if (!c.kinematic && !c.moveChild) rb->SetVelocity({0, 0, 0});
        EXPECT_EQ(g_events, (std::vector<std::string>{"zone trigger-enter part"}));
        StepFrames(20); // standing inside: no exit
        EXPECT_EQ(g_events.size(), 1u);
        if (c.moveChild) part->GetTransform().SetLocalPosition({0, 0, 0});
        else mover->GetTransform().SetPosition({-1.2f, 0, 0});
        // Leaving has to be noticed in the step of the move as well, after twenty steps in which
        // nothing moved.
        StepFrames(1);
        EXPECT_EQ(g_events, (std::vector<std::string>{"zone trigger-enter part", "zone trigger-exit part"}));
        scene.Destroy(zone);
        scene.Destroy(mover);
        StepFrames(1);
    }
}

TEST_F(PhysicsTest, TriggerReportsEnterAndExitAtTheExactStep) {
    // With half sizes of 1 and 0.5 the two touch when their centres are 1.5 apart; the positions
    // below lie just on either side of that.
    GameObject* zone = Box("zone", {0, 0, 0}, {2, 2, 2}, true);
    Listen(zone);
    GameObject* car = Box("car", {-3, 0, 0}, {1, 1, 1});
    Body(car, 1, true);
    StepFrames(2);
    EXPECT_TRUE(g_events.empty());
    car->GetTransform().SetPosition({-1.6f, 0, 0}); // 0.1 short of touching
    StepFrames(1);
    EXPECT_TRUE(g_events.empty());
    car->GetTransform().SetPosition({-1.45f, 0, 0}); // overlapping by 5 cm
    StepFrames(1);
    EXPECT_EQ(g_events, std::vector<std::string>{"zone trigger-enter car"});
    StepFrames(5); // staying inside reports nothing more
    EXPECT_EQ(g_events.size(), 1u);
    car->GetTransform().SetPosition({-1.55f, 0, 0}); // 5 cm clear
    StepFrames(1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"zone trigger-enter car", "zone trigger-exit car"}));
}

// A body sunk deep into a trigger (their cores overlap) touches it as surely as one that just
// reaches it, for each pair of convex shapes; a body just clear of it does not.
TEST_F(PhysicsTest, TriggersOfEachConvexShapeTouchBodiesDeepInsideAndJustReachingThem) {
    enum Shape { BoxShape, BallShape, CapsuleShape };
    auto make = [&](const std::string& name, Shape shape, bool trigger) {
        GameObject* go = scene.CreateGameObject(name);
        if (shape == BoxShape) {
            auto* c = go->AddComponent<BoxCollider>();
            c->size = {1, 1, 1};
            c->isTrigger = trigger;
        } else if (shape == BallShape) {
            auto* c = go->AddComponent<SphereCollider>();
            c->radius = 0.5f;
            c->isTrigger = trigger;
        } else {
            auto* c = go->AddComponent<CapsuleCollider>();
            c->radius = 0.5f;
            c->height = 2.0f; // upright: its reach along x is its radius, as for the others
            c->isTrigger = trigger;
        }
        return go;
    };
    // All nine pairings use the same positions: each shape reaches 0.5 along x, so any two of them
    // touch at a centre distance of 1.
    for (Shape zoneShape : {BoxShape, BallShape, CapsuleShape}) {
        for (Shape carShape : {BoxShape, BallShape, CapsuleShape}) {
            SCOPED_TRACE(testing::Message() << "trigger shape " << zoneShape << ", body shape " << carShape);
            g_events.clear();
            GameObject* zone = make("zone", zoneShape, true);
            Listen(zone);
            GameObject* car = make("car", carShape, false);
            car->GetTransform().SetPosition({-3, 0, 0});
            Body(car, 1, true);
            StepFrames(1);
            car->GetTransform().SetPosition({0.05f, 0.02f, 0}); // nearly centred: deep inside
            StepFrames(1);
            EXPECT_EQ(g_events, std::vector<std::string>{"zone trigger-enter car"});
            car->GetTransform().SetPosition({-0.95f, 0, 0}); // 5 cm of overlap
            StepFrames(1);
            // Still one line: changing from a deep overlap to a shallow one must not look like
            // leaving and entering again.
            EXPECT_EQ(g_events.size(), 1u);
            car->GetTransform().SetPosition({-1.05f, 0, 0}); // 5 cm clear
            StepFrames(1);
            EXPECT_EQ(g_events, (std::vector<std::string>{"zone trigger-enter car", "zone trigger-exit car"}));
            scene.Destroy(zone);
            scene.Destroy(car);
            StepFrames(1);
        }
    }
}

// Checks which overlaps are worth reporting: two colliders without bodies are not, nor are two
// colliders of the same body, but each further pair of colliders counts by itself.
TEST_F(PhysicsTest, StaticTriggersIgnoreStaticSceneryAndABodyDoesNotTriggerItself) {
    GameObject* zone = Box("zone", {0, 0, 0}, {2, 2, 2}, true);
    Listen(zone);
    Box("wall", {0, 0, 0}, {1, 1, 1}); // static inside a static trigger: no report
    GameObject* car = scene.CreateGameObject("car");
    car->GetTransform().SetPosition({10, 0, 0});
    car->AddComponent<BoxCollider>();
    auto* sensor = car->AddComponent<BoxCollider>();
    sensor->isTrigger = true;
    // The sensor surrounds the car's own unit box, so the two overlap from the start without
    // producing an event.
    sensor->size = {3, 3, 3};
    Body(car, 1, true);
    Listen(car);
    StepFrames(3);
    EXPECT_TRUE(g_events.empty());
    car->GetTransform().SetPosition({0, 0, 0});
    StepFrames(1);
    // The car's sensor meets the zone (trigger with trigger) and the wall; the car's solid box
    // meets the zone. Each pair once.
    EXPECT_EQ(Count("zone trigger-enter car"), 2);
    EXPECT_EQ(Count("car trigger-enter zone"), 2);
    EXPECT_EQ(Count("car trigger-enter wall"), 1);
    EXPECT_EQ(Count("car collision-enter wall"), 1); // the car's solid box inside the wall
    // The four counts add up to 2 + 2 + 1 + 1 = 6, so nothing else was reported. The wall has no
    // listener and adds no lines of its own.
    EXPECT_EQ(g_events.size(), 6u);
}

TEST_F(PhysicsTest, TriggerOnAChildObjectAlsoTellsTheRigidbodysObject) {
    GameObject* car = scene.CreateGameObject("car");
    Body(car, 1, true);
    // The car has no collider here; what it hears comes from its child's sensor through the
    // Rigidbody.
    Listen(car);
    GameObject* sensor = Box("sensor", {0, 0, 0}, {1, 1, 1}, true);
    sensor->GetTransform().SetParent(&car->GetTransform());
    sensor->GetTransform().SetLocalPosition({0, 0, 2});
    Listen(sensor);
    GameObject* ramp = Box("ramp", {0, 0, 5}, {1, 1, 1}, true);
    Listen(ramp);
    StepFrames(2);
    // A collider without a body on its own object belongs to the one found on its parent.
    EXPECT_EQ(sensor->GetComponent<BoxCollider>()->AttachedRigidbody(), car->GetComponent<Rigidbody>());
    EXPECT_TRUE(g_events.empty());
    // The sensor rides 2 units ahead, at 4.5, so its front reaches 5.0 and overlaps the ramp,
    // which starts at 4.5.
    car->GetTransform().SetPosition({0, 0, 2.5f});
    StepFrames(1);
    EXPECT_EQ(Sorted(g_events), Sorted({"ramp trigger-enter sensor", "sensor trigger-enter ramp", "car trigger-enter ramp"}));
    // The sensor's own object hears first, then the body's.
    EXPECT_LT(std::find(g_events.begin(), g_events.end(), "sensor trigger-enter ramp"),
              std::find(g_events.begin(), g_events.end(), "car trigger-enter ramp"));
}

// Covers a listener that destroys itself while two contacts of the same step are waiting, and an
// object created during that dispatch. The destroyed object must hear nothing more, the others
// must still hear of it, and the new object must wait for the next step.
TEST_F(PhysicsTest, DestroyingATriggerInsideItsCallbackEndsItsCallbacks) {
    GameObject* breakable = Box("breakable", {0, 0, 0}, {2, 2, 2}, true);
    ContactLog* log = Listen(breakable);
    GameObject* spawned = nullptr;
    log->onTriggerEnter = [&](ContactLog& self, Collider&) {
        scene.Destroy(&self.GetGameObject());
        // Made inside the callback: joins after the dispatch, touches on the next step.
        spawned = Box("shard", {0, 0, 0}, {1, 1, 1}, true);
        Listen(spawned);
    };
    GameObject* a = Ball("a", {-5, 0, 0}, 0.5f);
    Body(a, 1, true);
    Listen(a);
    GameObject* b = Ball("b", {5, 0, 0}, 0.5f);
    Body(b, 1, true);
    Listen(b);
    StepFrames(1);
    a->GetTransform().SetPosition({0, 0, 0.1f});
    b->GetTransform().SetPosition({0, 0, -0.1f}); // both enter in the same step
    StepFrames(1);
    // The sum is checked because either ball may be dispatched first; whichever comes second finds
    // the trigger already destroyed and is not reported to it.
    EXPECT_EQ(Count("breakable trigger-enter a") + Count("breakable trigger-enter b"), 1);
    EXPECT_EQ(Count("a trigger-enter breakable"), 1); // the survivors still hear of it
    EXPECT_EQ(Count("b trigger-enter breakable"), 1);
    EXPECT_EQ(Count("a trigger-enter shard"), 0);
    ASSERT_NE(spawned, nullptr);
    EXPECT_EQ(scene.Find("breakable"), nullptr); // gone at the end of the frame
    // Cleared so that what follows shows one step alone, in which an exit for the destroyed
    // trigger would stand out.
    g_events.clear();
    StepFrames(1);
    // No exits for the destroyed trigger; the shard is entered now.
    EXPECT_EQ(Sorted(g_events),
              Sorted({"shard trigger-enter a", "a trigger-enter shard", "shard trigger-enter b", "b trigger-enter shard"}));
}

TEST_F(PhysicsTest, DisablingAColliderDropsItsOverlapsWithoutExitAndReenablingEntersAgain) {
    GameObject* zone = Box("zone", {0, 0, 0}, {2, 2, 2}, true);
    Listen(zone);
    GameObject* car = Ball("car", {0, 0, 0}, 0.5f);
    Body(car, 1, true);
    StepFrames(1);
    EXPECT_EQ(g_events, std::vector<std::string>{"zone trigger-enter car"});
    zone->GetComponent<BoxCollider>()->SetEnabled(false);
    StepFrames(2);
    // Disabling forgets the overlap without an exit, so the enter that follows has no exit before
    // it. Code that pairs enters with exits must not count on a balance when colliders are
    // switched off.
    EXPECT_EQ(g_events.size(), 1u);
    zone->GetComponent<BoxCollider>()->SetEnabled(true);
    StepFrames(1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"zone trigger-enter car", "zone trigger-enter car"}));
}

TEST_F(PhysicsTest, TriggerTurnedSolidAtRunTimeStartsColliding) {
    // The glass pane: its trigger is entered, it stops being a trigger and falls.
    Floor();
    GameObject* pane = Box("pane", {0, 3, 0}, {1, 1, 0.1f}, true);
    Rigidbody* rb = Body(pane, 1, true);
    ContactLog* log = Listen(pane);
    // Changes the collider and the body while the contacts are being dispatched, so the world has
    // to take up the new kind of shape and body afterwards, not in the middle of its own pass.
    log->onTriggerEnter = [&](ContactLog& self, Collider&) {
        self.GetComponent<BoxCollider>()->isTrigger = false;
        rb->isKinematic = false;
        // A force of 300 on 1 kg over one step of 0.02 seconds gives 6 units per second along z,
        // which carries the pane away as it falls.
        rb->AddForce({0, 0, 300}, ForceMode::Force);
    };
    GameObject* car = Ball("car", {0, 3, -3}, 0.4f, true);
    Body(car, 1, true);
    StepFrames(1);
    // The ball's front reaches z = 0.1 and the pane begins at -0.05, so they overlap at this step.
    car->GetTransform().SetPosition({0, 3, -0.3f});
    StepFrames(1);
    EXPECT_EQ(Count("pane trigger-enter car"), 1);
    StepFrames(100);
    EXPECT_NEAR(Y(pane), 0.05f, 0.03f); // lying on the floor
    EXPECT_GT(pane->GetTransform().Position().z, 1.0f);
    ASSERT_FALSE(log->collisionEnters.empty());
    // The floor comes first because the car is still a trigger: touching the now solid pane is no
    // collision.
    EXPECT_EQ(log->collisionEnters[0].gameObject->Name(), "floor");
}

// ---- collisions --------------------------------------------------------------------------------

TEST_F(PhysicsTest, CollisionEnterIsReportedOnceWithTheOtherColliderAndContacts) {
    GameObject* floor = Floor();
    ContactLog* floorLog = Listen(floor);
    GameObject* box = Box("box", {0, 2, 0}, {1, 1, 1});
    Rigidbody* rb = Body(box, 3);
    ContactLog* boxLog = Listen(box);
    StepFrames(150);
    // One entry for 150 steps: the box keeps touching the floor while it settles and rests, and
    // that must not be reported again.
    ASSERT_EQ(boxLog->collisionEnters.size(), 1u);
    ASSERT_EQ(floorLog->collisionEnters.size(), 1u);
    EXPECT_EQ(Count("box collision-enter floor"), 1);

    const Collision& hit = boxLog->collisionEnters[0];
    EXPECT_EQ(hit.collider, floor->GetComponent<BoxCollider>());
    // The floor has no Rigidbody, so handlers have to expect a null body when they hit scenery.
    EXPECT_EQ(hit.rigidbody, nullptr);
    EXPECT_EQ(hit.transform, &floor->GetTransform());
    ASSERT_GT(hit.contactCount, 0);
    EXPECT_NEAR(hit.GetContact(0).normal.y, 1.0f, 1e-3f); // from the floor towards the box
    EXPECT_NEAR(hit.GetContact(0).point.y, 0.0f, 0.05f);
    EXPECT_EQ(hit.GetContact(0).thisCollider, box->GetComponent<BoxCollider>());
    EXPECT_GT(hit.impulse.y, 0.0f);
    EXPECT_LT(hit.relativeVelocity.y, 0.0f) << "other minus this: the floor rises towards the falling box";

    // The same contact seen from the floor: the other collider is now the box, the body is set,
    // and the normal has turned round.
    const Collision& seen = floorLog->collisionEnters[0];
    EXPECT_EQ(seen.collider, box->GetComponent<BoxCollider>());
    EXPECT_EQ(seen.rigidbody, rb);
    EXPECT_NEAR(seen.GetContact(0).normal.y, -1.0f, 1e-3f);

    box->GetTransform().SetPosition({0, 5, 0}); // lifted by hand
    // The box jumps by hand to 4.5 units of clearance, and one step is enough for both sides to
    // hear the exit.
    StepFrames(1);
    EXPECT_EQ(Count("box collision-exit floor"), 1);
    EXPECT_EQ(Count("floor collision-exit box"), 1);
    // The bodies are apart at exit, so the report carries no contact points, and a handler must
    // not ask for the first one.
    EXPECT_EQ(boxLog->collisionExits.at(0).contactCount, 0);
}

TEST_F(PhysicsTest, KinematicBodyHittingStaticSceneryReportsTheCollision) {
    GameObject* building = Box("building", {0, 0, 0}, {2, 2, 2});
    GameObject* car = Box("car", {-4, 0, 0}, {1, 1, 1});
    Body(car, 1, true);
    ContactLog* log = Listen(car);
    StepFrames(1);
    // The half sizes 1 and 0.5 touch at 1.5, so -1.45 overlaps by 5 cm. Neither side is dynamic,
    // yet the car still has to hear of it.
    car->GetTransform().SetPosition({-1.45f, 0, 0});
    StepFrames(1);
    ASSERT_EQ(log->collisionEnters.size(), 1u);
    EXPECT_EQ(log->collisionEnters[0].collider, building->GetComponent<BoxCollider>());
}

// ---- layers --------------------------------------------------------------------------------------

TEST(LayerMaskTest, DefaultNamesMasksAndRenaming) {
    Engine engine;
    EXPECT_EQ(LayerMask::NameToLayer("Default"), 0);
    EXPECT_EQ(LayerMask::NameToLayer("Ignore Raycast"), 2);
    EXPECT_EQ(LayerMask::NameToLayer("UI"), 5);
    EXPECT_EQ(LayerMask::NameToLayer("TriggerObject"), -1);
    EXPECT_EQ(LayerMask::NameToLayer(""), -1);
    EXPECT_EQ(LayerMask::LayerToName(4), "Water");
    EXPECT_EQ(LayerMask::LayerToName(3), "");
    EXPECT_EQ(LayerMask::LayerToName(40), "");
    EXPECT_TRUE(LayerMask::SetLayerName(8, "TriggerObject"));
    EXPECT_EQ(LayerMask::NameToLayer("TriggerObject"), 8);
    // A name that belongs to no layer adds no bit: the result is 1 + 256 = 257, from layers 0 and
    // 8 alone.
    EXPECT_EQ(LayerMask::GetMask("Default", "TriggerObject", "nope"), (1 << 0) | (1 << 8));
    EXPECT_TRUE(LayerMask(LayerMask::GetMask("Water")).Contains(4));
    EngineLog::Capture log;
    // Layers are bits of a 32-bit mask, so 31 is the highest; 32 is refused with an error in the
    // log.
    EXPECT_FALSE(LayerMask::SetLayerName(32, "x"));
    EXPECT_TRUE(log.Contains(LogChannel::Error, "out of range"));
}

TEST(LayerMaskTest, NamesAndMatrixReturnToDefaultsWithTheNextEngine) {
    {
        Engine engine;
        LayerMask::SetLayerName(9, "Temporary");
        Physics::IgnoreLayerCollision(9, 0);
        // Set as (9, 0) and read as (0, 9): the matrix is symmetric, so the order of the two
        // layers does not matter.
        EXPECT_TRUE(Physics::GetIgnoreLayerCollision(0, 9));
    }
    // The first engine has ended with its block before this one starts. Names and matrix are
    // reached through static calls, so without a reset they would leak into whatever runs next.
    Engine engine;
    EXPECT_EQ(LayerMask::NameToLayer("Temporary"), -1);
    EXPECT_FALSE(Physics::GetIgnoreLayerCollision(0, 9));
}

TEST_F(PhysicsTest, IgnoredLayerPairsPassThroughEachOtherSilently) {
    struct Case {
        bool ignore;
        bool restsOnFloor;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.ignore);
        g_events.clear();
        // Passing false clears the pair again, so the second case undoes the setting of the first.
        Physics::IgnoreLayerCollision(8, 9, c.ignore);
        GameObject* floor = Floor();
        floor->SetLayer(9);
        Listen(floor);
        GameObject* zone = Box("zone", {0, 1, 0}, {3, 0.5f, 3}, true);
        zone->SetLayer(9);
        Listen(zone);
        GameObject* box = Box("box", {0, 2, 0}, {1, 1, 1});
        box->SetLayer(8);
        Body(box);
        Listen(box);
        StepFrames(100);
        if (c.restsOnFloor) {
            EXPECT_NEAR(Y(box), 0.5f, 0.02f);
            EXPECT_EQ(Count("box collision-enter floor"), 1);
            EXPECT_EQ(Count("zone trigger-enter box"), 1);
        } else {
            // Free fall over 100 steps is 9.81 * 0.0004 * 5050, about 19.8 units, so the box is
            // far below the floor. All three objects listen, and none may have heard anything.
            EXPECT_LT(Y(box), -5.0f);
            EXPECT_TRUE(g_events.empty());
        }
        scene.Destroy(floor);
        scene.Destroy(zone);
        scene.Destroy(box);
        StepFrames(1);
    }
}

TEST_F(PhysicsTest, ChangingTheMatrixOrAnObjectsLayerAtRunTimeRefilters) {
    GameObject* floor = Floor();
    GameObject* box = Box("box", {0, 0.5f, 0}, {1, 1, 1});
    Body(box);
    StepFrames(20);
    EXPECT_NEAR(Y(box), 0.5f, 0.02f);
    // The box already touches the floor when its layer changes, so the existing contact has to be
    // dropped, not just new ones filtered.
    box->SetLayer(10);
    Physics::IgnoreLayerCollision(10, 0);
    StepFrames(30);
    // Thirty steps of free fall are about 1.82 units, from 0.5 down to about -1.32, so the contact
    // has to give way within the first few steps.
    EXPECT_LT(Y(box), -1.0f); // dropped through
    (void)floor;
}

// ---- queries -------------------------------------------------------------------------------------

TEST_F(PhysicsTest, SphereCastSkipsTriggersUnlessAskedAndRespectsTheMask) {
    GameObject* floor = Floor();
    GameObject* zone = Box("zone", {0, 2, 0}, {4, 1, 4}, true);
    StepFrames(1);
    RaycastHit hit;
    // The path leads straight through the zone at y 1.5 to 2.5. With no trigger argument and the
    // setting at its default the cast has to go on to the floor.
    ASSERT_TRUE(Physics::SphereCast({0, 5, 0}, 0.5f, {0, -1, 0}, hit));
    EXPECT_EQ(hit.collider, floor->GetComponent<BoxCollider>());
    EXPECT_NEAR(hit.distance, 4.5f, 0.01f); // the centre stops half a unit above the floor
    EXPECT_NEAR(hit.point.y, 0.0f, 0.01f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-3f);
    EXPECT_EQ(hit.rigidbody, nullptr);

    ASSERT_TRUE(Physics::SphereCast({0, 5, 0}, 0.5f, {0, -1, 0}, hit, 100, Physics::AllLayers, QueryTriggerInteraction::Collide));
    EXPECT_EQ(hit.collider, zone->GetComponent<BoxCollider>());
    // From 5 down to the zone's top at 2.5, less the radius of 0.5, leaves 2.0.
    EXPECT_NEAR(hit.distance, 2.0f, 0.01f);

    // Changes what a cast without a trigger argument does. It is put back afterwards, because the
    // casts below count on triggers being skipped.
    Physics::SetQueriesHitTriggers(true);
    ASSERT_TRUE(Physics::SphereCast({0, 5, 0}, 0.5f, {0, -1, 0}, hit));
    EXPECT_EQ(hit.collider, zone->GetComponent<BoxCollider>());
    Physics::SetQueriesHitTriggers(false);

    floor->SetLayer(8);
    StepFrames(1);
    // With the floor's layer masked out just the zone is left, and that is a trigger, so nothing
    // is hit. The last cast fails on length: 4.0 is short of the 4.5 needed.
    EXPECT_FALSE(Physics::SphereCast({0, 5, 0}, 0.5f, {0, -1, 0}, hit, 100, ~(1 << 8)));
    EXPECT_TRUE(Physics::SphereCast({0, 5, 0}, 0.5f, {0, -1, 0}, hit, 100, 1 << 8));
    EXPECT_FALSE(Physics::SphereCast({0, 5, 0}, 0.5f, {0, -1, 0}, hit, 4.0f, 1 << 8)); // too short
}

// A mask of a few objects is checked against their boxes before the sweep; the answers must be
// those of a sweep through the whole broadphase (a mask with many objects), at grazing distances
// too, and for an object moved into the path since the last step.
TEST_F(PhysicsTest, SphereCastOfAFewObjectsAnswersAsTheFullSweep) {
    // These boxes are far from the path and serve to make the second mask cover many objects,
    // which selects the full sweep.
    for (int i = 0; i < 30; ++i) Box("far " + std::to_string(i), {100.0f + 3 * i, 0, 100}, {1, 1, 1})->SetLayer(10);
    // The radii 0.2 and 0.5 add up to 0.7, so offsets below that are hit and those above are
    // missed. Several values lie close to the limit, where a box test that is slightly too tight
    // would lose a hit.
    const float offsets[] = {0.0f, 0.5f, 0.69f, 0.699f, 0.7f, 0.701f, 0.71f, 0.9f, 3.0f};
    std::vector<GameObject*> targets;
    for (float offset : offsets) {
        GameObject* t = Ball("target", {offset, 0, 5}, 0.5f);
        t->SetLayer(9);
        // Kept inactive and switched on one at a time, since the targets overlap and a neighbour
        // would answer for the one under test.
        t->SetActive(false);
        targets.push_back(t);
    }
    StepFrames(1);
    const int few = 1 << 9, many = (1 << 9) | (1 << 10);
    for (size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(offsets[i]);
        targets[i]->SetActive(true);
        StepFrames(1);
        RaycastHit a, b;
        const bool hitFew = Physics::SphereCast({0, 0, 0}, 0.2f, {0, 0, 1}, a, 10, few);
        const bool hitMany = Physics::SphereCast({0, 0, 0}, 0.2f, {0, 0, 1}, b, 10, many);
        EXPECT_EQ(hitFew, hitMany);
        // At 0.7 and 0.701 rounding decides, so there the two casts are only required to agree
        // with each other.
        if (offsets[i] < 0.7f || offsets[i] > 0.705f) EXPECT_EQ(hitFew, offsets[i] < 0.7f);
        // Compared without tolerance: the shortcut may leave objects out, but must not change how
        // the distance is worked out.
        if (hitFew && hitMany) EXPECT_EQ(a.distance, b.distance);
        targets[i]->SetActive(false);
    }
    GameObject* moved = targets.back(); // 3 units off the path
    moved->SetActive(true);
    StepFrames(1);
    RaycastHit hit;
    EXPECT_FALSE(Physics::SphereCast({0, 0, 0}, 0.2f, {0, 0, 1}, hit, 10, few));
    moved->GetTransform().SetPosition({0, 0, 5});
    RaycastHit other;
    // The target has moved but no step has run. Either answer is accepted here as long as both
    // ways of searching give the same one.
    EXPECT_EQ(Physics::SphereCast({0, 0, 0}, 0.2f, {0, 0, 1}, hit, 10, few),
              Physics::SphereCast({0, 0, 0}, 0.2f, {0, 0, 1}, other, 10, many)); // before the step
    StepFrames(1);
    ASSERT_TRUE(Physics::SphereCast({0, 0, 0}, 0.2f, {0, 0, 1}, hit, 10, few));
    EXPECT_EQ(hit.collider, moved->GetComponent<SphereCollider>());
    // 5 less the radii 0.5 and 0.2 leaves 4.3.
    EXPECT_NEAR(hit.distance, 4.3f, 0.01f);
}

TEST_F(PhysicsTest, SphereCastIgnoresWhatItStartsInsideAndReportsBodies) {
    GameObject* shooter = Box("shooter", {0, 0, 0}, {2, 2, 2});
    GameObject* target = Ball("target", {0, 0, 10}, 1.0f);
    Rigidbody* rb = Body(target);
    rb->useGravity = false;
    StepFrames(1);
    RaycastHit hit;
    // The cast starts in the middle of the shooter's box, which is ignored. The target's near side
    // is at z = 9, and the centre of the cast sphere stops 0.2 before it, at 8.8.
    ASSERT_TRUE(Physics::SphereCast({0, 0, 0}, 0.2f, {0, 0, 1}, hit, 50));
    EXPECT_EQ(hit.collider, target->GetComponent<SphereCollider>());
    EXPECT_EQ(hit.rigidbody, rb);
    EXPECT_EQ(hit.transform, &target->GetTransform());
    EXPECT_NEAR(hit.distance, 8.8f, 0.01f);
    EXPECT_NEAR(hit.point.z, 9.0f, 0.01f);
    EXPECT_NEAR(hit.normal.z, -1.0f, 1e-3f);
    // Bad input gives a plain miss: a zero direction cannot be normalised, and a negative radius
    // describes no sphere.
    EXPECT_FALSE(Physics::SphereCast({0, 0, 0}, 0.2f, {0, 0, 0}, hit)); // no direction
    EXPECT_FALSE(Physics::SphereCast({0, 0, 0}, -1.0f, {0, 0, 1}, hit));
    (void)shooter;
}

TEST_F(PhysicsTest, RaycastFindsTheNearestColliderAndOverlapSphereListsEachOnce) {
    GameObject* near = Box("near", {0, 0, 5}, {1, 1, 1});
    GameObject* far = Box("far", {0, 0, 9}, {1, 1, 1});
    GameObject* body = scene.CreateGameObject("body"); // one body, two colliders
    body->GetTransform().SetPosition({0, 3, 5});
    auto* c1 = body->AddComponent<BoxCollider>();
    auto* c2 = body->AddComponent<SphereCollider>();
    c2->center = {0, 0, 2};
    Body(body)->useGravity = false;
    StepFrames(1);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 2}, hit));
    EXPECT_EQ(hit.collider, near->GetComponent<BoxCollider>());
    // The direction has length 2 but the distance is still 4.5, up to the near face, so the
    // direction is normalised and distances are in world units.
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
    EXPECT_NEAR(hit.normal.z, -1.0f, 1e-3f);
    EXPECT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, 100));
    EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, 4.0f));
    near->SetLayer(2); // "Ignore Raycast" is left out by default
    StepFrames(1);
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
    EXPECT_EQ(hit.collider, far->GetComponent<BoxCollider>());
    // The compound body: each child collider answers for itself.
    ASSERT_TRUE(Physics::Raycast({0, 3, 20}, {0, 0, -1}, hit));
    // Coming from z = 20 the ray meets the sphere at 7.5 before the box at 5.5. The second ray
    // runs along z = 5, where only the box lies.
    EXPECT_EQ(hit.collider, c2);
    ASSERT_TRUE(Physics::Raycast({3, 3, 5}, {-1, 0, 0}, hit));
    EXPECT_EQ(hit.collider, c1);

    // The near box's top at y 0.5 and c1's underside at 2.5 are both 1.0 from the centre. The
    // sphere c2 is 2.5 - 0.5 = 2.0 away, beyond the radius of 1.6. Unlike the ray above, this
    // query includes layer 2 by default, so "near" is listed.
    const auto found = Physics::OverlapSphere({0, 1.5f, 5}, 1.6f);
    EXPECT_EQ(found, (std::vector<Collider*>{near->GetComponent<BoxCollider>(), c1}));
    // A mask with layer 0 alone drops "near", which sits on layer 2, and leaves c1.
    EXPECT_TRUE(Physics::OverlapSphere({0, 1.5f, 5}, 1.6f, 1 << 0).size() == 1u);
}

// ---- bounds --------------------------------------------------------------------------------------

struct BoundsCase {
    const char* name;
    glm::vec3 euler;
    glm::vec3 scale;
    // Half sizes along the world axes. The box measures 2 x 1 x 0.5, so unturned it is (1, 0.5,
    // 0.25).
    glm::vec3 extents;
};

TEST_F(PhysicsTest, BoundsOfRotatedAndScaledBoxes) {
    // Sine and cosine of 45 degrees. A box turned by that angle about z reaches (1 + 0.5) * 0.707
    // = 1.06 along both x and y.
    const float d = std::sqrt(0.5f);
    const BoundsCase cases[] = {
        {"plain", {0, 0, 0}, {1, 1, 1}, {1, 0.5f, 0.25f}},
        {"quarter turn about y", {0, 90, 0}, {1, 1, 1}, {0.25f, 0.5f, 1}},
        {"eighth turn about z", {0, 0, 45}, {1, 1, 1}, {(1 + 0.5f) * d, (1 + 0.5f) * d, 0.25f}},
        {"scaled then turned", {0, 90, 0}, {2, 1, 1}, {0.25f, 0.5f, 2}},
    };
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject* go = Box("b", {1, 2, 3}, {2, 1, 0.5f});
        go->GetTransform().SetEulerAngles(c.euler);
        go->GetTransform().SetLocalScale(c.scale);
        go->GetComponent<BoxCollider>()->center = {0, 1, 0};
        // Asked for without a step in between, so the bounds have to come from the current fields
        // and transform and not from the simulation's copy.
        const Bounds b = go->GetComponent<BoxCollider>()->Bounds();
        // The offset is local: it turns and scales with the object, so the expected centre goes
        // through the same transform.
        const glm::vec3 center = go->GetTransform().TransformPoint({0, 1, 0});
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(b.extents[i], c.extents[i], 1e-4f);
            EXPECT_NEAR(b.center[i], center[i], 1e-4f);
        }
        EXPECT_TRUE(b.Contains(center));
        EXPECT_FALSE(b.Contains(center + b.extents * 1.01f));
        scene.Destroy(go);
    }
}

TEST_F(PhysicsTest, BoundsOfSpheresCapsulesAndHulls) {
    GameObject* s = Ball("s", {0, 1, 0}, 0.5f);
    s->GetTransform().SetLocalScale({1, 3, 2});
    // A sphere cannot be stretched, so the largest scale counts for all axes: 0.5 * 3 = 1.5.
    EXPECT_EQ(s->GetComponent<SphereCollider>()->Bounds().extents, glm::vec3(1.5f));

    GameObject* c = scene.CreateGameObject("c");
    auto* cap = c->AddComponent<CapsuleCollider>();
    cap->radius = 0.5f;
    // The height includes the round ends, so the capsule reaches 1.5 along its axis and not 1.5 +
    // 0.5. Direction 2 lays that axis along z.
    cap->height = 3;
    cap->direction = 2;
    EXPECT_EQ(cap->Bounds().extents, glm::vec3(0.5f, 0.5f, 1.5f));
    c->GetTransform().SetEulerAngles({0, 90, 0}); // now along x
    const glm::vec3 e = cap->Bounds().extents;
    EXPECT_NEAR(e.x, 1.5f, 1e-4f);
    EXPECT_NEAR(e.z, 0.5f, 1e-4f);

    GameObject* m = scene.CreateGameObject("m");
    auto* mesh = m->AddComponent<MeshCollider>();
    // The points span (-1, 0, 0) to (1, 2, 1), and the position then moves both corners by 5 along
    // z.
    mesh->SetPoints({{-1, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 1}});
    m->GetTransform().SetPosition({0, 0, 5});
    const Bounds mb = mesh->Bounds();
    EXPECT_EQ(mb.Min(), glm::vec3(-1, 0, 5));
    EXPECT_EQ(mb.Max(), glm::vec3(1, 2, 6));
}

TEST_F(PhysicsTest, HullCollidersCollideAndDegenerateOnesAreLeftOutWithAWarning) {
    Floor();
    GameObject* shard = scene.CreateGameObject("shard");
    shard->GetTransform().SetPosition({0, 2, 0});
    auto* mesh = shard->AddComponent<MeshCollider>();
    std::vector<glm::vec3> corners;
    // Bits 0, 1 and 2 of i choose the sign along x, y and z, so i = 5 gives (0.5, -0.5, 0.5) and
    // the eight values give the corners of a unit cube.
    for (int i = 0; i < 8; ++i) corners.push_back({i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
    corners.push_back({0, 0, 0}); // inner points do not matter
    mesh->SetPoints(corners);
    Body(shard);
    GameObject* flat = scene.CreateGameObject("flat");
    flat->GetTransform().SetPosition({5, 0.5f, 0});
    auto* flatMesh = flat->AddComponent<MeshCollider>();
    EngineLog::Capture log;
    // Three points lie in one plane and enclose nothing, so no hull can be built from them. The
    // object stays in the scene but out of the simulation.
    flatMesh->SetPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    StepFrames(120);
    EXPECT_NEAR(Y(shard), 0.5f, 0.03f);
    EXPECT_TRUE(log.Contains(LogChannel::Warning, "no volume"));
    EXPECT_FALSE(Physics::Raycast({5, 0.6f, -3}, {0, 0, 1}, 6.0f)); // nothing there to hit
    EXPECT_TRUE(Physics::Raycast({0, 0.6f, -3}, {0, 0, 1}, 6.0f));  // the shard is
}

// ---- joints --------------------------------------------------------------------------------------

TEST_F(PhysicsTest, JointsHoldRagdollBonesTogetherOnceTheyGoLoose) {
    GameObject* chest = Box("chest", {0, 5, 0}, {0.6f, 0.8f, 0.3f});
    Rigidbody* chestBody = Body(chest, 3, true);
    GameObject* arm = Box("arm", {0.8f, 5.3f, 0}, {0.8f, 0.2f, 0.2f});
    Rigidbody* armBody = Body(arm, 1, true);
    auto* joint = arm->AddComponent<Joint>();
    joint->type = JointType::ConeTwist;
    joint->connectedBody = chestBody;
    joint->anchor = {-0.5f, 0, 0}; // the shoulder, at the chest's side
    StepFrames(1);
    EXPECT_TRUE(joint->IsBuilt());
    // The shoulder, as a point of the chest.
    const glm::vec3 shoulder = chest->GetTransform().InverseTransformPoint(arm->GetTransform().TransformPoint({-0.5f, 0, 0}));

    chestBody->isKinematic = false;
    armBody->isKinematic = false;
    // Pushes one bone alone, so the pair would drift apart if the joint did not hold them.
    armBody->AddForce({0, 0, 2}, ForceMode::Impulse);
    StepFrames(40);
    EXPECT_LT(Y(chest), 4.0f); // falling
    // The shoulder stays where the chest carries it.
    const glm::vec3 shoulderNow = arm->GetTransform().TransformPoint({-0.5f, 0, 0});
    // 5 cm is allowed because the solver corrects joints gradually and does not keep the points
    // exactly together.
    EXPECT_LT(glm::length(shoulderNow - chest->GetTransform().TransformPoint(shoulder)), 0.05f);

    chest->GetComponent<Rigidbody>()->SetEnabled(false); // a body leaving takes its joints down
    StepFrames(1);
    EXPECT_FALSE(joint->IsBuilt());
    chest->GetComponent<Rigidbody>()->SetEnabled(true);
    // The joint itself was not touched: it has to notice that its connected body is back and build
    // itself again.
    StepFrames(1);
    EXPECT_TRUE(joint->IsBuilt());
}

TEST_F(PhysicsTest, HingePinnedToTheWorldSwingsAboutItsAnchor) {
    GameObject* door = Box("door", {1, 0, 0}, {2, 1, 0.1f});
    Rigidbody* rb = Body(door);
    rb->useGravity = false;
    auto* hinge = door->AddComponent<Joint>();
    hinge->type = JointType::Hinge;
    // The left end of the door, which is 2 wide and centred at x = 1, so the hinge sits at the
    // world's origin. With no connected body set, that point is held by the world.
    hinge->anchor = {-1, 0, 0};
    hinge->axis = {0, 1, 0};
    StepFrames(1);
    // Struck at x = 2, the free edge, where the push has its longest lever about the hinge.
    rb->AddForceAtPosition({0, 0, 1}, {2, 0, 0}, ForceMode::Impulse);
    StepFrames(20);
    EXPECT_LT(glm::length(door->GetTransform().TransformPoint({-1, 0, 0})), 0.02f); // the hinge stays put
    // Forward began along z, so an x part in it can only come from turning.
    EXPECT_GT(std::abs(door->GetTransform().Forward().x), 0.1f);                     // and the door turned
    EXPECT_NEAR(door->GetTransform().Position().y, 0.0f, 0.02f);                    // about the y axis only
}

// ---- bodies made of several colliders --------------------------------------------------------------

TEST_F(PhysicsTest, ChildCollidersMakeOneBodyAndTheirContactsReachTheBodysObject) {
    GameObject* floor = Floor();
    GameObject* cart = scene.CreateGameObject("cart");
    cart->GetTransform().SetPosition({0, 3, 0});
    Rigidbody* rb = Body(cart, 2);
    Listen(cart);
    GameObject* wheel = Ball("wheel", {0, 0, 0}, 0.5f);
    // Passing false keeps the local values as they are instead of preserving the place in the
    // world; the local position is set right after.
    wheel->GetTransform().SetParent(&cart->GetTransform(), false);
    wheel->GetTransform().SetLocalPosition({0, -1, 0});
    Listen(wheel);
    GameObject* roof = Box("roof", {0, 0, 0}, {1, 0.2f, 1});
    roof->GetTransform().SetParent(&cart->GetTransform(), false);
    StepFrames(150);
    EXPECT_EQ(wheel->GetComponent<SphereCollider>()->AttachedRigidbody(), rb);
    EXPECT_EQ(roof->GetComponent<BoxCollider>()->AttachedRigidbody(), rb);
    // The wheel hangs 1 below the cart and has a radius of 0.5, so the cart's own origin rests at
    // 1.5.
    EXPECT_NEAR(Y(cart), 1.5f, 0.03f); // resting on the wheel, one and a half units up
    EXPECT_EQ(Count("wheel collision-enter floor"), 1);
    // The contact is told to the collider's own object and then to the object with the body, once
    // each.
    EXPECT_EQ(Count("cart collision-enter floor"), 1);
    EXPECT_EQ(Count("floor collision-enter wheel"), 0); // the floor has no listener
    (void)floor;
}

TEST_F(PhysicsTest, CollidersFollowTheNearestBodyAsBodiesComeAndGo) {
    GameObject* parent = Box("parent", {0, 5, 0}, {1, 1, 1});
    GameObject* child = Ball("child", {0, 0, 0}, 0.25f);
    child->GetTransform().SetParent(&parent->GetTransform(), false);
    child->GetTransform().SetLocalPosition({2, 0, 0});
    auto* sphere = child->GetComponent<SphereCollider>();
    StepFrames(1);
    EXPECT_EQ(sphere->AttachedRigidbody(), nullptr);

    Rigidbody* outer = Body(parent);
    outer->useGravity = false;
    // Checked before any step: the answer follows the hierarchy at once, not the state of the last
    // step.
    EXPECT_EQ(sphere->AttachedRigidbody(), outer);
    StepFrames(1);
    Rigidbody* inner = Body(child);
    inner->useGravity = false;
    StepFrames(1);
    // The child now has a body of its own, and the nearest one wins. The parent's box must stay
    // with the outer body.
    EXPECT_EQ(sphere->AttachedRigidbody(), inner);
    EXPECT_EQ(parent->GetComponent<BoxCollider>()->AttachedRigidbody(), outer);

    inner->SetEnabled(false);
    StepFrames(1);
    // Switching the inner body off hands the collider to the next one outward; with that one off
    // too it has none and becomes static scenery.
    EXPECT_EQ(sphere->AttachedRigidbody(), outer);
    outer->SetEnabled(false);
    StepFrames(1);
    EXPECT_EQ(sphere->AttachedRigidbody(), nullptr);
    // Static again: a ray finds it where its transform is.
    RaycastHit hit;
    // The child sits 2 beside its parent at height 5, so the ray along z passes through its
    // centre.
    ASSERT_TRUE(Physics::Raycast({2, 5, -5}, {0, 0, 1}, hit));
    EXPECT_EQ(hit.collider, sphere);
}

TEST_F(PhysicsTest, EditsToCollidersTakeEffectAtTheNextStep) {
    GameObject* zone = Box("zone", {0, 0, 0}, {1, 1, 1}, true);
    Listen(zone);
    // The ball's near side is at z = 0.7 and the zone ends at 0.5, so they start 0.2 apart.
    GameObject* car = Ball("car", {0, 0, 1.2f}, 0.5f);
    Body(car, 1, true);
    StepFrames(2);
    EXPECT_TRUE(g_events.empty());
    zone->GetComponent<BoxCollider>()->size = {1, 1, 2}; // grows into the car
    StepFrames(1);
    EXPECT_EQ(g_events, std::vector<std::string>{"zone trigger-enter car"});
    // The scale multiplies the size: a depth of 2 * 0.5 puts the face back at 0.5, clear of the
    // ball.
    zone->GetTransform().SetLocalScale({1, 1, 0.5f}); // shrinks away again
    StepFrames(1);
    EXPECT_EQ(g_events.back(), "zone trigger-exit car");
    // The centre is scaled as well: 1 * 0.5 moves the box to span z 0 to 1, which takes in the
    // ball's side at 0.7.
    zone->GetComponent<BoxCollider>()->center = {0, 0, 1}; // moves its box into the car
    StepFrames(1);
    EXPECT_EQ(g_events.back(), "zone trigger-enter car");
    zone->GetTransform().SetPosition({0, 5, 0}); // static scenery moved by hand
    StepFrames(1);
    EXPECT_EQ(g_events.back(), "zone trigger-exit car");
}

TEST_F(PhysicsTest, JointWithoutABodyWarnsOnceAndHoldsNothing) {
    GameObject* go = Box("loose", {0, 0, 0}, {1, 1, 1});
    auto* joint = go->AddComponent<Joint>();
    EngineLog::Capture log;
    StepFrames(3);
    EXPECT_FALSE(joint->IsBuilt());
    // Three steps but one warning: the joint tries again without filling the log.
    EXPECT_EQ(log.On(LogChannel::Warning).size(), 1u);
    EXPECT_TRUE(log.Contains(LogChannel::Warning, "has no Rigidbody"));
    Body(go); // a body arriving later is picked up
    StepFrames(1);
    EXPECT_TRUE(joint->IsBuilt());
}

// ---- registration --------------------------------------------------------------------------------

TEST_F(PhysicsTest, ComponentsRegisterWithTheSceneLoaderWithTheirDefaults) {
    RegisterPhysicsComponents();
    for (const char* name : {"Rigidbody", "BoxCollider", "SphereCollider", "CapsuleCollider", "MeshCollider", "Joint"})
        EXPECT_NE(ComponentRegistry::Find(name), nullptr) << name;
    const ComponentType* type = ComponentRegistry::Find("Rigidbody");
    ASSERT_NE(type, nullptr);
    auto rb = type->Create();
    // Creates a component outside any scene and applies the registered defaults, as a loader would
    // before it reads the fields that a file sets.
    type->ApplyDefaults(*rb);
    EXPECT_EQ(static_cast<Rigidbody&>(*rb).mass, 1.0f);
    EXPECT_TRUE(static_cast<Rigidbody&>(*rb).useGravity);
    EXPECT_FALSE(static_cast<Rigidbody&>(*rb).isKinematic);
    EXPECT_NE(ComponentRegistry::Find("BoxCollider")->Fields().Find("isTrigger"), nullptr);
}

TEST_F(PhysicsTest, WorldAddsItselfOnceAndCountsItsParts) {
    // The physics world does not exist until something needs it; the first collider, here the
    // floor's, brings it in.
    EXPECT_EQ(FindSystem<PhysicsWorld>(), nullptr);
    Floor();
    PhysicsWorld* world = FindSystem<PhysicsWorld>();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(&System<PhysicsWorld>(), world);
    GameObject* b = Ball("b", {0, 3, 0}, 0.5f);
    Body(b);
    Ball("t", {5, 0, 0}, 1, true);
    StepFrames(1);
    const auto stats = world->GetStats();
    // The floor, ball and trigger make three colliders. The trigger counts here as well as under
    // triggers, and colliders without a Rigidbody do not count as bodies.
    EXPECT_EQ(stats.colliders, 3u);
    EXPECT_EQ(stats.bodies, 1u);
    EXPECT_EQ(stats.triggers, 1u);
    EXPECT_EQ(stats.steps, 1);
    scene.Destroy(b);
    // Destroyed objects leave at the end of the frame, so the counts are read after a step.
    StepFrames(1);
    EXPECT_EQ(world->GetStats().colliders, 2u);
    EXPECT_EQ(world->GetStats().bodies, 0u);
}

} // namespace

// ---- a kinematic body made of child colliders (the car) ----------------------------------------------

// A kinematic root without a collider of its own, a roof part first (above anything it drives
// through, so it never touches) and a 1 x 1 x 2 hull second: the hull is the compound's second
// child, so a wrong child index names the wrong part.
struct CompoundCar {
    GameObject* root;
    Rigidbody* body;
    GameObject* hull;
};

// One drive of the car along z through a trigger. Between them the rows cover slow and fast
// movement, both ways of moving a kinematic body, and a trigger with and without a body of its
// own.
struct CompoundTriggerCase {
    const char* name;
    float start, speed; // along z, per step
    float thickness;    // of the trigger, centred on z = 0
    // Counted from 1 for the first Drive; the step that settles the scene before it is not
    // counted.
    int enterStep, exitStep;
    bool useMovePosition;
    bool triggerOnDynamicBody;
};

class CompoundBodyTest : public PhysicsTest {
protected:
    CompoundCar Car(float z) {
        GameObject* root = scene.CreateGameObject("car");
        root->GetTransform().SetPosition({0, 0, z});
        Rigidbody* rb = Body(root, 1, true);
        GameObject* roof = Box("roof", {0, 0, 0}, {1, 1, 1});
        roof->GetTransform().SetParent(&root->GetTransform(), false);
        // The roof spans y 2.5 to 3.5 and the zones of these tests end at y = 2, so an event that
        // names the roof points to a wrong child index.
        roof->GetTransform().SetLocalPosition({0, 3, 0});
        GameObject* hull = Box("hull", {0, 0, 0}, {1, 1, 2});
        hull->GetTransform().SetParent(&root->GetTransform(), false);
        return {root, rb, hull};
    }
    // Moves the car one step along z, by hand or with MovePosition, and runs that step.
    void Drive(const CompoundCar& car, float z, bool useMovePosition) {
        if (useMovePosition) car.body->MovePosition({0, 0, z});
        else car.root->GetTransform().SetPosition({0, 0, z});
        StepFrames(1);
    }
};

TEST_F(CompoundBodyTest, KinematicCompoundDrivenThroughATriggerEntersAndExitsOnceAtTheRightSteps) {
    // Slow: the hull (z from -1 to 1 about the root) first overlaps the 1-unit zone at step 11
    // (front at -0.4) and leaves it at step 23 (back at 0.65). Fast: 5 units a step is never
    // inside the 5 cm gate at a step's end; the sweep finds it at step 2, it is left at step 3.
    const CompoundTriggerCase cases[] = {
        {"slow, moved by hand", -4.1f, 0.25f, 1.0f, 11, 23, false, false},
        {"slow, MovePosition", -4.1f, 0.25f, 1.0f, 11, 23, true, false},
        {"fast, moved by hand", -6.5f, 5.0f, 0.05f, 2, 3, false, false},
        {"fast, MovePosition", -6.5f, 5.0f, 0.05f, 2, 3, true, false},
        {"slow, dynamic body's trigger", -4.1f, 0.25f, 1.0f, 11, 23, false, true},
        {"fast, dynamic body's trigger", -6.5f, 5.0f, 0.05f, 2, 3, true, true},
    };
    for (const CompoundTriggerCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_events.clear();
        GameObject* zone = Box("zone", {0, 0, 0}, {4, 4, c.thickness}, true);
        Listen(zone);
        // Weightless, so the zone's body is dynamic but stays where the expected steps need it.
        if (c.triggerOnDynamicBody) Body(zone)->useGravity = false;
        CompoundCar car = Car(c.start);
        Listen(car.root);
        StepFrames(1);
        ASSERT_EQ(car.hull->GetComponent<BoxCollider>()->AttachedRigidbody(), car.body);
        std::vector<std::string> log;
        // Four steps past the exit, so that a second enter or a late exit would also land in the
        // log.
        const int steps = c.exitStep + 4;
        for (int k = 1; k <= steps; ++k) {
            // Worked out from the start each time and not added up, so rounding does not shift the
            // step at which the hull crosses the edge.
            Drive(car, c.start + c.speed * static_cast<float>(k), c.useMovePosition);
            // Prefixes each line with its step, which turns a plain list of events into a check of
            // when they came.
            for (const std::string& e : g_events) log.push_back(std::to_string(k) + " " + e);
            g_events.clear();
        }
        const std::string in = std::to_string(c.enterStep), out = std::to_string(c.exitStep);
        // Within one step the order of the two objects' callbacks follows collider ids, which are reused.
        EXPECT_EQ(Sorted(log), Sorted({in + " zone trigger-enter hull", in + " car trigger-enter zone",
                                       out + " zone trigger-exit hull", out + " car trigger-exit zone"}));
        EXPECT_NEAR(car.root->GetTransform().Position().z, c.start + c.speed * static_cast<float>(steps), 1e-4f);
        scene.Destroy(zone);
        scene.Destroy(car.root);
        StepFrames(1);
    }
}

TEST_F(CompoundBodyTest, KinematicCompoundHittingAStaticBoxReportsTheCollisionFromTheRightPart) {
    GameObject* wall = Box("wall", {0, 0, 0}, {4, 4, 1});
    CompoundCar car = Car(-4.1f);
    ContactLog* carLog = Listen(car.root);
    Listen(car.hull);
    StepFrames(1);
    std::vector<std::string> log;
    for (int k = 1; k <= 26; ++k) {
        Drive(car, -4.1f + 0.25f * static_cast<float>(k), false);
        for (const std::string& e : g_events) log.push_back(std::to_string(k) + " " + e);
        g_events.clear();
    }
    // Left unsorted on purpose: the hull's object has to hear before the car's, at enter and at
    // exit alike.
    EXPECT_EQ(log, (std::vector<std::string>{"11 hull collision-enter wall", "11 car collision-enter wall",
                                             "23 hull collision-exit wall", "23 car collision-exit wall"}));
    ASSERT_EQ(carLog->collisionEnters.size(), 1u);
    const Collision& hit = carLog->collisionEnters[0];
    EXPECT_EQ(hit.collider, wall->GetComponent<BoxCollider>());
    ASSERT_GT(hit.contactCount, 0);
    // The contact must name the hull as the touching part. The roof is the first child, so an
    // index that defaults to zero would show here.
    EXPECT_EQ(hit.contacts[0].thisCollider, car.hull->GetComponent<BoxCollider>());
    EXPECT_LT(hit.contacts[0].normal.z, -0.9f); // pushed back towards where it came from
}

TEST_F(CompoundBodyTest, DynamicCompoundFallsAsleepInsideATriggerAndStaysInside) {
    Floor();
    GameObject* zone = Box("zone", {0, 1, 0}, {4, 2, 4}, true);
    Listen(zone);
    CompoundCar car = Car(0);
    // Hull bottom at 0.1, so the car drops just a little. Settled, its roof begins at y = 3.0 and
    // the zone ends at 2, which leaves the hull as the one part inside.
    car.root->GetTransform().SetPosition({0, 0.6f, 0});
    car.body->isKinematic = false;
    StepFrames(300); // settled on the floor and fallen asleep
    EXPECT_TRUE(car.body->IsSleeping());
    EXPECT_NEAR(car.root->GetTransform().Position().y, 0.5f, 0.03f);
    // A sleeping body no longer moves, but its overlap has to stay on the books: there must be no
    // exit as it falls asleep, nor a second enter.
    EXPECT_EQ(g_events, std::vector<std::string>{"zone trigger-enter hull"});
}

// ---- mesh colliders taking their object's mesh -------------------------------------------------------

struct MeshBoxCase {
    const char* name;
    glm::vec3 size;
    glm::vec3 scale;
    float restHeight; // of the centre, on the floor
};

TEST_F(PhysicsTest, MeshColliderWithoutPointsTakesItsFiltersMeshAndCollidesLikeThatBox) {
    const MeshBoxCase cases[] = {
        {"unit box", {1, 1, 1}, {1, 1, 1}, 0.5f},
        {"flat wide box", {2, 0.6f, 2}, {1, 1, 1}, 0.3f},
        {"scaled object", {1, 1, 1}, {1, 2, 1}, 1.0f},
    };
    Floor();
    // Each case gets its own place 6 units along x, since the earlier boxes stay on the floor.
    float x = -6;
    for (const MeshBoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject* go = scene.CreateGameObject(c.name);
        go->GetTransform().SetPosition({x, 3, 0});
        go->GetTransform().SetLocalScale(c.scale);
        auto* filter = go->AddComponent<MeshFilter>();
        filter->primitive = PrimitiveType::Box;
        filter->size = c.size;
        auto* mesh = go->AddComponent<MeshCollider>(); // no points: as a scene file leaves it
        Body(go);
        StepFrames(1);
        EXPECT_TRUE(mesh->Points().empty());
        // The points come from the filter's mesh while the collider's own list stays empty, so the
        // two sources remain apart.
        EXPECT_EQ(mesh->ShapePoints().size(), filter->sharedMesh()->Vertices().size());
        const Bounds b = mesh->Bounds();
        EXPECT_NEAR(b.Max().y - b.Min().y, c.size.y * c.scale.y, 1e-4f);
        // Its sides are where the box's are, and it rests on the floor on its bottom face.
        RaycastHit hit;
        ASSERT_TRUE(Physics::Raycast({x - 3, Y(go), 0}, {1, 0, 0}, hit, 6.0f));
        // The ray starts 3 to the left and meets the side at half the scaled width: for the wide
        // box that is x - 1.
        EXPECT_NEAR(hit.point.x, x - 0.5f * c.size.x * c.scale.x, 0.02f);
        StepFrames(150);
        // Half of size times scale along y: 0.6 / 2 = 0.3 for the flat box, 1 * 2 / 2 = 1.0 for
        // the scaled one.
        EXPECT_NEAR(Y(go), c.restHeight, 0.03f);
        x += 6;
    }
}

TEST_F(PhysicsTest, MeshColliderFollowsItsFiltersMeshAndOwnPointsWin) {
    GameObject* go = scene.CreateGameObject("crate");
    auto* mesh = go->AddComponent<MeshCollider>();
    EngineLog::Capture log;
    StepFrames(1);
    EXPECT_TRUE(log.Contains(LogChannel::Warning, "no volume")); // no filter yet: nothing to collide with
    EXPECT_FALSE(Physics::Raycast({-3, 0, 0}, {1, 0, 0}, 6.0f));
    // Added after the collider, which has already warned and been left out; the next step has to
    // find the mesh and build the shape.
    auto* filter = go->AddComponent<MeshFilter>();
    filter->size = {2, 2, 2};
    StepFrames(1);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({-3, 0, 0}, {1, 0, 0}, hit, 6.0f));
    EXPECT_NEAR(hit.point.x, -1.0f, 0.02f);
    filter->size = {4, 2, 2}; // a new mesh: the shape is rebuilt at the next step
    StepFrames(1);
    ASSERT_TRUE(Physics::Raycast({-3, 0, 0}, {1, 0, 0}, hit, 6.0f));
    EXPECT_NEAR(hit.point.x, -2.0f, 0.02f);
    std::vector<glm::vec3> corners;
    for (int i = 0; i < 8; ++i) corners.push_back({i & 1 ? 0.25f : -0.25f, i & 2 ? 0.25f : -0.25f, i & 4 ? 0.25f : -0.25f});
    // The filter is still there with its box 4 wide, but own points take precedence, so the side
    // moves from -2 to -0.25.
    mesh->SetPoints(corners);
    StepFrames(1);
    ASSERT_TRUE(Physics::Raycast({-3, 0, 0}, {1, 0, 0}, hit, 6.0f));
    EXPECT_NEAR(hit.point.x, -0.25f, 0.02f);
}
