/*
 * Drives small fixture scenes through the engine and checks how crates, glass panes and parked
 * cars react to damage, bullets and a moving body tagged "Car". The fixture registers the
 * component types, sets the resource root and switches off bullet contacts; a test then loads a
 * scene, calls a behaviour directly or pushes a kinematic box into the object with Drive, and
 * steps the engine until the reaction shows. Frames last exactly one physics step, so expected
 * velocities can be worked out from impulse, force and gravity. The bullet test steps at 1/60 s
 * instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/gameplay/BreakableGlassBehaviour.h"
#include "game/gameplay/BreakableObjectBehaviour.h"
#include "game/gameplay/BreakableObjectFragment.h"
#include "game/gameplay/CombatComponents.h"
#include "game/gameplay/CrushableBehaviour.h"
#include "game/gameplay/ProjectileBehaviour.h"
#include "game/gameplay/ShootingBehaviour.h"
#include "platform/PlatformComponents.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/Layers.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/ParticleSystem.h"
#include "platform/graphics/Rendering.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "support/EngineTest.h"

using namespace Game::Scripts::Behaviours;
using Platform::GameObject;

namespace {

// Must match the layer that SetUp names "Bullet", since both the name and the ignored collisions
// are set through this index.
constexpr int BulletLayer = 10;
constexpr float Step = 0.02f; // one frame of exactly one physics step

// The tolerance applies to each axis on its own, not to the distance between the points. The
// checks are non-fatal, so one call can report all three axes.
void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance, const std::string& what = "") {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Holds raw pointers into the loaded scene, so they are good only while those objects live. Tests
// that outlast a fragment ask behaviour->Fragments() again, whose handles turn false once the
// fragment is gone.
struct Crate {
    BreakableObjectBehaviour* behaviour = nullptr;
    std::vector<BreakableObjectFragment*> fragments;
    // Judged by the renderer: breaking hides the whole object while its GameObject stays alive, so
    // health and fragments can still be read afterwards.
    bool Broken() const { return !behaviour->GetComponent<Platform::MeshRenderer>()->Enabled(); }
};


class DestructiblesTest : public TestSupport::EngineTest {
protected:
    DestructiblesTest() : EngineTest(Step) {}
    void SetUp() override {
        Platform::RegisterPlatformComponents();
        Platform::RegisterRenderComponents();
        Game::RegisterCombatComponents();
        // Scene paths in the tests, such as "Scenes/Crate", are relative to this root.
        Platform::Resources::SetRoot(std::string(ROOFSHOT_TEST_DATA) + "/gameplay/combat");
        Platform::LayerMask::SetLayerName(BulletLayer, "Bullet");
        // The loop includes BulletLayer itself, so bullets do not collide with one another either.
        for (int layer = 0; layer < Platform::LayerMask::LayerCount; ++layer)
            Platform::Physics::IgnoreLayerCollision(BulletLayer, layer);
    }

    Platform::Scene& Scene() { return engine.GetScene(); }
    // Gives the first root of the scene file, or null when the file holds none; callers assert on
    // that before using it.
    GameObject* Load(const char* path) {
        auto roots = Platform::Resources::LoadSceneFile(path);
        EXPECT_TRUE(roots) << roots.Error().ToString();
        return roots.Value().empty() ? nullptr : roots.Value()[0];
    }
    // The ASSERT macros leave only this function, not the test that called it. Callers therefore
    // wrap it in ASSERT_NO_FATAL_FAILURE, or they would go on with a half-filled Crate.
    void LoadCrate(Crate& c, GameObject** root = nullptr) {
        GameObject* go = Load("Scenes/Crate");
        ASSERT_NE(go, nullptr);
        if (root) *root = go;
        c.behaviour = go->GetComponent<BreakableObjectBehaviour>();
        ASSERT_NE(c.behaviour, nullptr);
        // Lets one Crate be filled again without keeping pointers from an earlier load.
        c.fragments.clear();
        for (const auto& f : c.behaviour->Fragments()) c.fragments.push_back(f.Get());
        ASSERT_EQ(c.fragments.size(), 2u);
    }
    // A kinematic box that follows its transform, as the player's car does.
    GameObject* Mover(const std::string& name, const glm::vec3& position, const std::string& tag = "Untagged") {
        GameObject* go = Scene().CreateGameObject(name);
        go->SetTag(tag);
        go->GetTransform().SetPosition(position);
        // Kinematic, so neither gravity nor contacts shift it and its path is exactly what Drive
        // dictates.
        go->AddComponent<Platform::Rigidbody>()->isKinematic = true;
        go->AddComponent<Platform::BoxCollider>()->size = glm::vec3(0.4f);
        return go;
    }
    // Moves `mover` along +z by `stepZ` a frame until `done` holds (at most `limit` frames).
    template <class Done>
    bool Drive(GameObject& mover, float stepZ, Done done, int limit = 200) {
        // The condition is tested before each move, so one that already holds moves nothing. The
        // default limit bounds the trip: 200 frames at 0.05 cover 10 units.
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            mover.GetTransform().Translate({0, 0, stepZ});
            engine.Step(Step);
        }
        // Catches a condition that became true in the very last step.
        return done();
    }

    Platform::EngineLog::Capture log;
};

// The velocity the explosion impulse (10, radius 5, upwards 0.3, mass 1) gives a body at
// `body` for a centre at `centre`.
glm::vec3 ExplosionVelocity(const glm::vec3& body, const glm::vec3& centre) {
    // Linear falloff: full strength at the centre, none at 5 units. A body 1 unit away keeps 0.8
    // of the impulse, or 8 units/s at mass 1. Nothing is clamped, so the formula is meant for
    // bodies inside the radius.
    const float falloff = 1.0f - glm::length(body - centre) / 5.0f;
    // The centre is lowered by 0.3 for the direction only, which tilts the throw upwards. A body 1
    // unit along x from the centre gets about (7.66, 2.30, 0).
    return glm::normalize(body - (centre - glm::vec3(0, 0.3f, 0))) * 10.0f * falloff;
}

// ---- breakable objects ------------------------------------------------------------------------

TEST_F(DestructiblesTest, IntactObjectIsAConvexTriggerOnItsLayerWithItsFragmentsHidden) {
    Crate crate;
    ASSERT_NO_FATAL_FAILURE(LoadCrate(crate));
    // Looked up by name, so the test does not depend on the index; the next check stops the test
    // if the name is unknown.
    const int layer = Platform::LayerMask::NameToLayer("TriggerObject");
    ASSERT_GE(layer, 0);
    EXPECT_EQ(crate.behaviour->GetGameObject().Layer(), layer);
    auto* collider = crate.behaviour->GetComponent<Platform::MeshCollider>();
    EXPECT_TRUE(collider->isTrigger);
    EXPECT_TRUE(collider->convex);
    // Built from its box mesh.
    EXPECT_EQ(collider->Points().size(), crate.behaviour->GetComponent<Platform::MeshFilter>()->sharedMesh()->Vertices().size());
    EXPECT_FALSE(collider->Points().empty());
    ASSERT_EQ(crate.fragments.size(), 2u);
    // Kinematic keeps the fragments from falling out of the intact object; the disabled collider
    // and renderer keep them out of contacts and out of sight.
    for (auto* f : crate.fragments) {
        EXPECT_TRUE(f->Body()->isKinematic);
        EXPECT_FALSE(f->FragmentCollider()->Enabled());
        EXPECT_FALSE(f->FragmentRenderer()->Enabled());
    }
    StepFrames(20); // nothing disturbs it
    EXPECT_FALSE(crate.Broken());
    // The starting health that the damage cases below count down from.
    EXPECT_EQ(crate.behaviour->Health(), 3);
}

TEST_F(DestructiblesTest, DamageBreaksTheObjectOnceHealthReachesZero) {
    struct Case {
        std::vector<int32_t> hits;
        size_t breaksAt; // index of the hit that breaks it
        int32_t healthAfter;
    };
    // Traced from health 3: {2, 2} goes 1, -1 and breaks at index 1, while {0, 0, 3} stays at 3
    // twice and then reaches 0 at index 2.
    const std::vector<Case> cases = {
        {{2, 2}, 1, -1},   // health 3, damage 2: the second hit
        {{1, 1, 1}, 2, 0}, // exactly zero breaks it
        {{5}, 0, -2},      // no lower bound
        {{0, 0, 3}, 2, 0},
    };
    for (const Case& c : cases) {
        Crate crate;
    ASSERT_NO_FATAL_FAILURE(LoadCrate(crate));
        for (size_t i = 0; i < c.hits.size(); ++i) {
            crate.behaviour->ApplyDamage(c.hits[i], glm::vec3(0, 0, 5));
            // Checks both sides of the threshold: intact on each hit before breaksAt, broken from
            // that hit on.
            EXPECT_EQ(crate.Broken(), i >= c.breaksAt) << "hit " << i;
        }
        EXPECT_EQ(crate.behaviour->Health(), c.healthAfter);
        // The extra frame lets the destruction finish before the next case loads its own crate.
        Platform::Destroy(&crate.behaviour->GetGameObject());
        StepFrames(1);
    }
}

TEST_F(DestructiblesTest, BulletsBreakTheObjectAtTheSecondHitAndThenPassThrough) {
    Crate crate;
    ASSERT_NO_FATAL_FAILURE(LoadCrate(crate));
    auto roots = Platform::Resources::LoadSceneFile("Templates/Shooter");
    ASSERT_TRUE(roots);
    auto* gun = roots.Value()[0]->GetComponent<ShootingBehaviour>();
    // Waits out the gun's fire interval, fires, then steps until no projectile is left, for at
    // most 120 frames (2 s). Letting the bullet finish means the health read after a call already
    // includes its hit.
    auto shoot = [&] {
        while (gun->FireTimer() < gun->FireInterval()) engine.Step(1 / 60.f);
        gun->Fire(crate.behaviour);
        for (int i = 0; i < 120 && !Scene().FindObjectsOfType<ProjectileBehaviour>().empty(); ++i) engine.Step(1 / 60.f);
    };
    shoot();
    // One bullet costs 2 health: 3 to 1 here, then 1 to -1 after the second shot.
    EXPECT_EQ(crate.behaviour->Health(), 1);
    EXPECT_FALSE(crate.Broken());
    shoot();
    EXPECT_EQ(crate.behaviour->Health(), -1);
    EXPECT_TRUE(crate.Broken());
    EXPECT_FALSE(crate.behaviour->GetComponent<Platform::MeshCollider>()->Enabled());
    // Its collider is off now: a third bullet flies on until it expires.
    shoot();
    EXPECT_EQ(crate.behaviour->Health(), -1);
}

TEST_F(DestructiblesTest, TheCarBreaksTheObjectWithTheExplosionImpulseAlone) {
    GameObject* root = nullptr;
    Crate crate;
    ASSERT_NO_FATAL_FAILURE(LoadCrate(crate, &root));
    // The explosion's centre, needed later to predict the fragment velocities.
    const glm::vec3 centre = root->GetTransform().Position();
    GameObject* car = Mover("Car", {0, 0.5f, 8}, "Car");
    // Starting at z = 8 and moving 0.05 a frame, the car gets at most to z = 18 before Drive gives
    // up.
    ASSERT_TRUE(Drive(*car, 0.05f, [&] { return crate.Broken(); }));

    EXPECT_FALSE(crate.behaviour->GetComponent<Platform::MeshCollider>()->Enabled());
    for (auto* f : crate.fragments) {
        EXPECT_FALSE(f->Body()->isKinematic);
        EXPECT_TRUE(f->FragmentCollider()->Enabled());
        EXPECT_TRUE(f->FragmentRenderer()->Enabled());
        EXPECT_EQ(f->GetGameObject().Layer(), 0);
    }
    // The break only sets up the impulse; this step turns it into velocity and adds one step of
    // gravity, hence gravityStep below.
    StepFrames(1);
    const glm::vec3 gravityStep = Platform::Physics::Gravity() * Step;
    for (auto* f : crate.fragments) {
        // StartPosition is local to the root, while the velocity formula works with world
        // positions.
        const glm::vec3 start = root->GetTransform().TransformPoint(f->StartPosition());
        // Thrown out and up from the centre; nothing along the car's way (z).
        ExpectNear(f->Body()->Velocity(), ExplosionVelocity(start, centre) + gravityStep, 0.02f, f->GetGameObject().Name());
    }
    // The fragments are gone 5 s after the break.
    const auto alive = [&] {
        // Counts through the behaviour's handles, because the raw pointers in crate.fragments
        // cannot tell whether their object still exists.
        int n = 0;
        for (const auto& f : crate.behaviour->Fragments()) n += f ? 1 : 0;
        return n;
    };
    // With the single step above this makes 241 frames, about 4.8 s after the break; the next 20
    // bring it to about 5.2 s, so the two checks bracket the 5 s lifetime.
    StepFrames(240);
    EXPECT_EQ(alive(), 2);
    StepFrames(20);
    EXPECT_EQ(alive(), 0);
}

TEST_F(DestructiblesTest, AnyHitRemovesALooseFragmentAtOnce) {
    Crate crate;
    ASSERT_NO_FATAL_FAILURE(LoadCrate(crate));
    crate.behaviour->Break(glm::vec3(0, 0, 4)); // a directional push on top of the explosion
    StepFrames(1);
    // The push of 4 along z arrives nearly whole, since the explosion adds almost nothing on that
    // axis.
    for (auto* f : crate.fragments) EXPECT_GT(f->Body()->Velocity().z, 3.9f);
    // Zero damage is enough: a loose fragment goes on being hit, whatever the amount.
    crate.fragments[0]->ApplyDamage(0, glm::vec3(0.0f));
    StepFrames(1);
    EXPECT_FALSE(crate.behaviour->Fragments()[0]);
    EXPECT_TRUE(crate.behaviour->Fragments()[1]);
    // Breaking again skips the fragment that is gone.
    crate.behaviour->Break(glm::vec3(0.0f));
    StepFrames(1);
}

TEST_F(DestructiblesTest, FragmentToolsBuildTheMissingPartsAndResetThePose) {
    GameObject* go = Scene().CreateGameObject("Shard");
    // The pose is set before the fragment component is added, because StartPosition is expected to
    // hold it right after AddComponent.
    go->GetTransform().SetLocalPosition({1, 2, 3});
    go->GetTransform().SetLocalEulerAngles({0, 30, 0});
    go->AddComponent<Platform::MeshFilter>();
    go->AddComponent<Platform::MeshRenderer>();
    auto* fragment = go->AddComponent<BreakableObjectFragment>();
    EXPECT_EQ(fragment->StartPosition(), glm::vec3(1, 2, 3));

    // The object has no Rigidbody or MeshCollider of its own yet, so this call has to create both.
    fragment->Initialize();
    ASSERT_NE(fragment->Body(), nullptr);
    ASSERT_NE(fragment->FragmentCollider(), nullptr);
    EXPECT_TRUE(fragment->Body()->isKinematic);
    EXPECT_TRUE(fragment->FragmentCollider()->convex);
    EXPECT_EQ(fragment->FragmentCollider()->Points(), go->GetComponent<Platform::MeshFilter>()->sharedMesh()->Vertices());
    EXPECT_FALSE(fragment->FragmentCollider()->Enabled());
    EXPECT_FALSE(fragment->FragmentRenderer()->Enabled());

    fragment->ChangeFragmentState(true);
    EXPECT_FALSE(fragment->Body()->isKinematic);
    // Moves the released fragment away from its start pose, so that the reset has something to
    // undo.
    go->GetTransform().SetLocalPosition({5, 5, 5});
    go->GetTransform().SetLocalEulerAngles({10, 0, 0});
    fragment->ResetFragment();
    EXPECT_TRUE(fragment->Body()->isKinematic);
    EXPECT_FALSE(fragment->FragmentRenderer()->Enabled());
    ExpectNear(go->GetTransform().LocalPosition(), {1, 2, 3}, 1e-6f);
    // A quaternion and its negative are the same rotation, hence the absolute value. The bound
    // allows a difference of about half a degree.
    EXPECT_GT(std::abs(glm::dot(go->GetTransform().LocalRotation(), Platform::QuaternionFromEuler({0, 30, 0}))), 0.99999f);
}

// ---- glass ------------------------------------------------------------------------------------

TEST_F(DestructiblesTest, GlassFliesAlongTheWorldForwardAxisWhateverItsOrientation) {
    // If the force followed the pane's own forward, the 90 degree case would fly along x and the
    // 180 degree case along negative z.
    for (float yaw : {0.0f, 90.0f, 45.0f, 180.0f}) {
        GameObject* pane = Load("Scenes/Glass");
        ASSERT_NE(pane, nullptr);
        pane->GetTransform().SetEulerAngles({0, yaw, 0});
        auto* body = pane->GetComponent<Platform::Rigidbody>();
        auto* collider = pane->GetComponent<Platform::MeshCollider>();
        StepFrames(2);
        EXPECT_TRUE(body->isKinematic);

        GameObject* car = Mover("Car", {0, 1, 0}, "Car"); // right inside the pane
        // Stops at the first frame in which the pane is loose, so that the velocity below comes
        // from a single step.
        for (int i = 0; i < 5 && body->isKinematic; ++i) StepFrames(1);
        ASSERT_FALSE(body->isKinematic) << yaw;
        EXPECT_FALSE(collider->isTrigger);
        EXPECT_TRUE(body->useGravity);
        EXPECT_EQ(pane->Layer(), 0);
        // The pane's collider is solid by now, so an overlapping car would push it and spoil the
        // measured velocity.
        car->SetActive(false); // out of the simulation before the next step
        StepFrames(1);

        // One step of a force of 200..399 (whole numbers) on a body of mass 1.
        const glm::vec3 v = body->Velocity();
        // Velocity after one step is force times Step at mass 1, so dividing gives the force back:
        // 5 units/s means a force of 250.
        const float force = v.z / Step;
        EXPECT_GE(force, 199.9f) << yaw;
        EXPECT_LT(force, 399.1f) << yaw;
        EXPECT_NEAR(force, std::round(force), 0.05f) << yaw;
        EXPECT_NEAR(v.x, 0.0f, 1e-3f) << yaw;
        EXPECT_NEAR(v.y, Platform::Physics::Gravity().y * Step, 1e-3f) << yaw;
        Platform::Destroy(pane);
        StepFrames(1);
    }
}

// ---- crushable cars ---------------------------------------------------------------------------

TEST_F(DestructiblesTest, OnlyTheCarCrushesAParkedCarAndOnlyOnce) {
    GameObject* parked = Load("Scenes/Crushable");
    ASSERT_NE(parked, nullptr);
    auto* crushable = parked->GetComponent<CrushableBehaviour>();
    GameObject* intact = &parked->GetTransform().Find("Intact")->GetGameObject();
    GameObject* crushed = &parked->GetTransform().Find("Crushed")->GetGameObject();
    auto* smoke = parked->GetTransform().Find("Smoke")->GetGameObject().GetComponent<Platform::ParticleSystem>();
    StepFrames(1);

    // Something untagged passing through leaves it alone.
    GameObject* crate = Mover("Crate", {0, 0.5f, 7});
    // The result is not needed: from z = 7 the box is past 13 after about 60 frames, well within
    // the limit of 200.
    Drive(*crate, 0.1f, [&] { return crate->GetTransform().Position().z > 13; });
    EXPECT_FALSE(crushable->IsCrushed());
    EXPECT_TRUE(intact->ActiveSelf());
    EXPECT_FALSE(smoke->IsPlaying());
    Platform::Destroy(crate);

    // The car's two tagged colliders enter one after the other.
    GameObject* car = Scene().CreateGameObject("PlayerCar");
    car->GetTransform().SetPosition({0, 0.5f, 5});
    // Each part has its own body and collider, so the parked car sees two separate entries. The
    // parts sit 2 units apart, which puts the rear 20 frames behind the front.
    for (float z : {1.0f, -1.0f}) {
        GameObject* part = Scene().CreateGameObject(z > 0 ? "Front" : "Rear", &car->GetTransform());
        part->SetTag("Car");
        part->GetTransform().SetLocalPosition({0, 0, z});
        part->AddComponent<Platform::Rigidbody>()->isKinematic = true;
        part->AddComponent<Platform::BoxCollider>()->size = glm::vec3(0.5f);
    }
    ASSERT_TRUE(Drive(*car, 0.1f, [&] { return crushable->IsCrushed(); }));
    EXPECT_FALSE(intact->ActiveSelf());
    EXPECT_TRUE(crushed->ActiveSelf());
    EXPECT_TRUE(smoke->IsPlaying());
    EXPECT_LT(car->GetTransform().Position().z, 9.0f); // the front entered, the rear not yet
    // Clears the smoke by hand, so that a second crush would give itself away by starting it
    // again.
    smoke->Stop(true, Platform::ParticleSystemStopBehavior::StopEmittingAndClear);

    Drive(*car, 0.1f, [&] { return car->GetTransform().Position().z > 13; });
    EXPECT_FALSE(smoke->IsPlaying()); // the rear's entry changed nothing
    EXPECT_FALSE(intact->ActiveSelf());
    EXPECT_TRUE(crushed->ActiveSelf());
}

} // namespace
