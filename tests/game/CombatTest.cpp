/*
 * Runs the gun, its bullets, ragdolls, the shooting pose and the colour helpers in a real engine
 * with content loaded from the test data. A typical shot goes through Arm, which steps frames
 * until the gun's timer reaches its interval, then Fire, which spawns a bullet, then steps in
 * which physics pushes the bullet and its sweep finds a collider whose owner gets ApplyDamage.
 * DamageLog stands at the end of that path and records the hits. Expected numbers follow from the
 * muzzle at (0, 1, 0.5), a bullet speed of 50 and a physics step of 0.02 s.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/gameplay/CharacterAnimationBehaviour.h"
#include "game/gameplay/ColorExtensions.h"
#include "game/gameplay/CombatComponents.h"
#include "game/gameplay/IShootable.h"
#include "game/gameplay/ProjectileBehaviour.h"
#include "game/gameplay/RagdollBehaviour.h"
#include "game/gameplay/ShootingBehaviour.h"
#include "platform/PlatformComponents.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/Layers.h"
#include "platform/graphics/ParticleSystem.h"
#include "platform/motion/Animator.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/Text.h"
#include "support/EngineTest.h"

using namespace Game::Scripts;
using Behaviours::ProjectileBehaviour;
using Behaviours::RagdollBehaviour;
using Behaviours::ShootingBehaviour;
using Platform::Color;
using Platform::GameObject;

namespace {

constexpr int TargetLayer = 9; // what the test bullets may hit (with the breakables' layer)
constexpr int BulletLayer = 10;
constexpr float Frame = 1 / 60.f;

// A real target: records every hit it takes.
class DamageLog : public Platform::Component, public Interfaces::IShootable {
public:
    struct Hit {
        int32_t damage;
        glm::vec3 force;
    };
    std::vector<Hit> hits;

    // The qualified call is needed: an unqualified GetTransform would call this override again
    // without end.
    Platform::Transform& GetTransform() const override { return Component::GetTransform(); }
    void ApplyDamage(int32_t damage, const glm::vec3& forceDir) override { hits.push_back({damage, forceDir}); }
};

// Compares axis by axis, so the tolerance bounds each component and not the length of the
// difference.
void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance, const std::string& what = "") {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Component types are registered before a test loads content that names them. The log capture
// lives as long as the test, so errors from any step can be checked at its end.
class CombatTest : public TestSupport::EngineTest {
protected:
    void SetUp() override {
        Platform::RegisterPlatformComponents();
        Game::RegisterCombatComponents();
        Platform::Resources::SetRoot(std::string(ROOFSHOT_TEST_DATA) + "/gameplay/combat");
        Platform::LayerMask::SetLayerName(TargetLayer, "Target");
        Platform::LayerMask::SetLayerName(BulletLayer, "Bullet");
        // Bullets find what they hit by their sweeps alone.
        for (int layer = 0; layer < Platform::LayerMask::LayerCount; ++layer)
            Platform::Physics::IgnoreLayerCollision(BulletLayer, layer);
    }

    Platform::Scene& Scene() { return engine.GetScene(); }

    std::vector<GameObject*> Load(const char* path) {
        auto roots = Platform::Resources::LoadSceneFile(path);
        EXPECT_TRUE(roots) << roots.Error().ToString();
        return roots.Value();
    }
    // Gives null if the template has no roots or its first root no gun, which is why the callers
    // assert on the result before they use it.
    ShootingBehaviour* Shooter() {
        auto roots = Load("Templates/Shooter");
        return roots.empty() ? nullptr : roots[0]->GetComponent<ShootingBehaviour>();
    }
    // The box is centred on the position, so its near face lies half its depth closer: z = 10.5
    // with depth 1 puts the face at z = 10. Without TargetLayer the bullets would pass through it.
    DamageLog* Target(const glm::vec3& position, const glm::vec3& size) {
        GameObject* go = Scene().CreateGameObject("Target");
        go->SetLayer(TargetLayer);
        go->GetTransform().SetPosition(position);
        go->AddComponent<Platform::BoxCollider>()->size = size;
        return go->AddComponent<DamageLog>();
    }
    // Asks the scene afresh on each call. A bullet that has expired and is kept for another shot
    // is not in the list, so an empty list means that none is in flight.
    std::vector<ProjectileBehaviour*> Bullets() { return Scene().FindObjectsOfType<ProjectileBehaviour>(); }
    // Lets the gun's timer pass its interval without shooting.
    void Arm(ShootingBehaviour& gun) {
        while (gun.FireTimer() < gun.FireInterval()) engine.Step(Frame);
    }
    // Frames until the target was hit (at most `limit`).
    void UntilHit(DamageLog& target, int limit = 300) {
        // Running out of frames is no failure here; the callers check the hit count themselves
        // afterwards.
        for (int i = 0; i < limit && target.hits.empty(); ++i) engine.Step(Frame);
    }

    Platform::EngineLog::Capture log;
};

// ---- the gun ----------------------------------------------------------------------------------

TEST_F(CombatTest, SteadyFireShootsEveryIntervalRoundedUpToWholeFrames) {
    Load("Scenes/Guns");
    DamageLog* target = Target({0, 0.5f, 60}, {40, 4, 1});
    struct Case {
        const char* gun;
        int gapFrames; // at 60 frames a second
    };
    // The intervals are in the guns' names: 0.11 s x 60 = 6.6 frames, so 7; 0.05 s is exactly 3;
    // 0.19 s x 60 = 11.4, so 12.
    const std::vector<Case> cases = {{"Gun 0.11", 7}, {"Gun 0.05", 3}, {"Gun 0.19", 12}};
    std::vector<ShootingBehaviour*> guns;
    for (const Case& c : cases) {
        GameObject* go = Scene().Find(c.gun);
        ASSERT_NE(go, nullptr) << c.gun;
        guns.push_back(go->GetComponent<ShootingBehaviour>());
    }
    std::vector<std::vector<int>> shots(cases.size());
    for (int frame = 1; frame <= 120; ++frame) {
        engine.Step(Frame);
        for (size_t i = 0; i < guns.size(); ++i) {
            guns[i]->Fire(target);
            // Fire is called on every frame, and a call that comes too early leaves the timer
            // running. The step above has just advanced the timer, so a zero can only mean that
            // this call shot.
            if (guns[i]->FireTimer() == 0.0f) shots[i].push_back(frame);
        }
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        // Even the slowest gun gets 10 shots into 120 frames. Stopping here also protects the read
        // of the first shot below.
        ASSERT_GE(shots[i].size(), 5u) << cases[i].gun;
        // The first shot waits a full interval as well: a fresh gun is not ready at once.
        EXPECT_EQ(shots[i][0], cases[i].gapFrames) << cases[i].gun;
        for (size_t s = 1; s < shots[i].size(); ++s)
            EXPECT_EQ(shots[i][s] - shots[i][s - 1], cases[i].gapFrames) << cases[i].gun << " shot " << s;
    }
    // After a pause of at least one interval the next call fires at once.
    StepFrames(15);
    // The 15 frames are 0.25 s, longer than the slowest gun's 0.19 s, so all three are ready
    // whatever their timers held when the loop ended.
    for (size_t i = 0; i < guns.size(); ++i) {
        guns[i]->Fire(target);
        EXPECT_EQ(guns[i]->FireTimer(), 0.0f) << cases[i].gun;
    }
}

TEST_F(CombatTest, AimingTurnsTheCharacterAndPivotAboutTheVerticalAxisOnly) {
    ShootingBehaviour* gun = Shooter();
    ASSERT_NE(gun, nullptr);
    Platform::Transform& body = gun->GetTransform();
    Platform::Transform* pivot = body.Find("Pivot");
    ASSERT_NE(pivot, nullptr);

    gun->Fire(nullptr); // nothing to aim at: nothing happens
    EXPECT_EQ(gun->CurrentTarget(), nullptr);
    ExpectNear(body.Forward(), {0, 0, 1}, 1e-6f);

    DamageLog* target = Target({3, 5, 4}, {1, 1, 1}); // above and to the right
    // There is no Arm before this call, so the gun has to turn towards its target even while a
    // shot is not yet due.
    gun->Fire(target);
    EXPECT_EQ(gun->CurrentTarget(), target);
    // The height of 5 is dropped from the direction: (3, 0, 4) has length 5, which gives (0.6, 0,
    // 0.8). With the height kept, the character would lean back, and the check of its up vector
    // would fail.
    ExpectNear(body.Forward(), {0.6f, 0, 0.8f}, 1e-5f, "character");
    ExpectNear(body.Up(), {0, 1, 0}, 1e-5f, "character");
    ExpectNear(pivot->Forward(), {0.6f, 0, 0.8f}, 1e-5f, "pivot");

    // A target gone from the scene is no target any more.
    Platform::Destroy(&target->GetGameObject());
    StepFrames(1);
    EXPECT_EQ(gun->CurrentTarget(), nullptr);
}

TEST_F(CombatTest, EachShotShowsTheMuzzleFlashForAMomentTurnedFromTheLastOne) {
    ShootingBehaviour* gun = Shooter();
    ASSERT_NE(gun, nullptr);
    Platform::Transform* flashTransform = gun->GetTransform().Find("Pivot/Muzzle/Flash");
    ASSERT_NE(flashTransform, nullptr);
    GameObject* flash = &flashTransform->GetGameObject();
    DamageLog* target = Target({0, 0.5f, 60}, {40, 4, 1});
    // Arm steps many frames without a shot, so the check below also shows that time alone does not
    // bring the flash up.
    Arm(*gun);
    EXPECT_FALSE(flash->ActiveSelf()) << "no flash before the first shot";

    gun->Fire(target);
    ASSERT_EQ(gun->FireTimer(), 0.0f);
    EXPECT_TRUE(flash->ActiveSelf());
    const glm::quat first = flash->GetTransform().LocalRotation();
    // 0.05 s of game time: three frames of 1/60 s, give or take the rounding of the last.
    StepFrames(2);
    // Two frames are 0.033 s and four are 0.067 s, on either side of 0.05 s. The third frame lands
    // right on the limit, where rounding decides, so it is not checked.
    EXPECT_TRUE(flash->ActiveSelf());
    StepFrames(2);
    EXPECT_FALSE(flash->ActiveSelf());

    Arm(*gun);
    gun->Fire(target);
    EXPECT_TRUE(flash->ActiveSelf());
    // A quaternion and its negative are the same rotation, hence the absolute value. A dot product
    // below 0.99 means a turn of more than about 16 degrees.
    EXPECT_LT(std::abs(glm::dot(flash->GetTransform().LocalRotation(), first)), 0.99f) << "turned about the barrel";
    // A turn about the barrel leaves the forward vector alone; this bound allows it to stray by
    // less than one degree.
    EXPECT_GT(std::abs(glm::dot(flash->GetTransform().Forward(), gun->GetTransform().Find("Pivot")->Forward())), 0.9999f)
        << "still along the barrel";
}

TEST_F(CombatTest, DragTurnsThePivotByTheDisplacementTimesFrameTime) {
    ShootingBehaviour* gun = Shooter();
    ASSERT_NE(gun, nullptr);
    // One frame has to pass first, so that there is a frame time of 1/60 s for the drag to be
    // multiplied by.
    StepFrames(1);
    Platform::Transform* pivot = gun->GetTransform().Find("Pivot");
    // Right and up by (30, 12) pixels in a 1/60 s frame: pitch +0.2, yaw -0.5 degrees.
    gun->RotateGun(glm::vec3(30, 12, 0));
    const glm::quat expected = Platform::QuaternionFromEuler({0.2f, -0.5f, 0.0f});
    // The bound is this tight because the turn is tiny, about 0.54 degrees in all. A pivot left
    // unrotated would still score about 0.999989, so a looser bound such as 0.9999 would pass
    // without any turn.
    EXPECT_GT(std::abs(glm::dot(pivot->LocalRotation(), expected)), 0.999999f);
}

TEST_F(CombatTest, BulletFliesHitsItsTargetOnceAndLeavesAnImpactAndLingeringTrails) {
    ShootingBehaviour* gun = Shooter();
    ASSERT_NE(gun, nullptr);
    // Half a metre above the centre is y = 1, the height of the muzzle, so the flight is level and
    // the expected push has no vertical part.
    DamageLog* target = Target({0, 0.5f, 10.5f}, {2, 2, 1}); // near face at z = 10
    Arm(*gun);
    gun->Fire(target);
    ASSERT_EQ(Bullets().size(), 1u);
    ProjectileBehaviour* bullet = Bullets()[0];
    EXPECT_EQ(bullet->Damage(), 2);
    ExpectNear(bullet->GetTransform().Position(), {0, 1, 0.5f}, 1e-5f, "spawned at the muzzle");

    // Three frames are 0.05 s, enough for at least one physics step of 0.02 s; before the first
    // step the push has not yet become velocity.
    StepFrames(3);
    // Pushed once by (target + half a metre up - muzzle) x speed = (0, 0, 10) x 50, over one 0.02 s step.
    ExpectNear(bullet->GetComponent<Platform::Rigidbody>()->Velocity(), {0, 0, 10}, 1e-3f, "velocity");
    EXPECT_NE(Scene().Find("MuzzleFlash"), nullptr);
    EXPECT_NE(bullet->ProjectileEffect(), nullptr);

    UntilHit(*target);
    ASSERT_EQ(target->hits.size(), 1u);
    // Reference point for the lifetimes checked further down, which count from the hit and not
    // from the shot.
    const double hitTime = Platform::Time::GameTime();
    EXPECT_EQ(target->hits[0].damage, 2);
    ExpectNear(target->hits[0].force, {0, 0, 5}, 1e-3f, "knock-back along the bullet's flight");

    StepFrames(1);
    EXPECT_TRUE(Bullets().empty());
    GameObject* impact = Scene().Find("Impact");
    ASSERT_NE(impact, nullptr);
    // The bullet came to rest 0.15 in front of the struck face; the impact faces out of it.
    ExpectNear(impact->GetTransform().Position(), {0, 1, 9.85f}, 1e-3f, "impact");
    ExpectNear(impact->GetTransform().Up(), {0, 0, -1}, 1e-4f, "impact up");
    EXPECT_TRUE(impact->GetComponent<Platform::ParticleSystem>()->IsAlive());
    // Trails other than the bullet's first effect stay behind for a while.
    EXPECT_EQ(Scene().Find("GlowTrail"), nullptr);
    // A trail still parented to the bullet would go with it, so having no parent is what lets it
    // linger.
    for (const char* trail : {"SmokeTrail", "BulletTrail"}) {
        GameObject* go = Scene().Find(trail);
        ASSERT_NE(go, nullptr) << trail;
        EXPECT_EQ(go->GetTransform().Parent(), nullptr) << trail;
    }

    // The stop at 1.9 s after the hit and the next one at 2.1 s enclose the trails' lifetime of
    // about 2 s. Stepping to a time relative to hitTime takes the frame already spent since then
    // into account.
    StepSeconds(static_cast<float>(hitTime + 1.9 - Platform::Time::GameTime()));
    EXPECT_NE(Scene().Find("SmokeTrail"), nullptr);
    StepSeconds(0.2f);
    EXPECT_EQ(Scene().Find("SmokeTrail"), nullptr);
    EXPECT_EQ(Scene().Find("BulletTrail"), nullptr);
    EXPECT_EQ(Scene().Find("MuzzleFlash"), nullptr);
    // The impact outlives the trails: it is still there 2.1 s after the hit and has gone by 3.6 s.
    EXPECT_NE(Scene().Find("Impact"), nullptr);
    StepSeconds(1.5f);
    EXPECT_EQ(Scene().Find("Impact"), nullptr);
    // Checked again at the very end, so a bullet that went on striking after its impact would be
    // noticed.
    EXPECT_EQ(target->hits.size(), 1u);
}

TEST_F(CombatTest, BulletThatMissesFliesAlongThePivotAndExpiresAfterThreeSeconds) {
    ShootingBehaviour* gun = Shooter();
    ASSERT_NE(gun, nullptr);
    DamageLog* bystander = Target({0, 1, 5}, {1, 1, 1}); // straight ahead, but the gun is turned away
    // A yaw of 90 degrees turns forward from +z to +x, away from the bystander at z = 5.
    gun->GetTransform().Find("Pivot")->SetLocalEulerAngles({0, 90, 0});
    Arm(*gun);
    gun->Fire(); // no target: along the pivot's forward, unit length
    ASSERT_EQ(Bullets().size(), 1u);
    ProjectileBehaviour* bullet = Bullets()[0];
    const double fired = Platform::Time::GameTime();
    StepFrames(3);
    // Without a target the push has length 1 instead of the distance: 1 x 50 x 0.02 = 1 m/s.
    ExpectNear(bullet->GetComponent<Platform::Rigidbody>()->Velocity(), {1, 0, 0}, 1e-3f, "velocity");
    ExpectNear(bullet->GetTransform().Forward(), {1, 0, 0}, 1e-4f, "faces its flight");

    // The bullet has to be there at 2.9 s and gone at 3.1 s, which encloses the three seconds
    // without relying on an exact frame.
    StepSeconds(static_cast<float>(fired + 2.9 - Platform::Time::GameTime()));
    EXPECT_EQ(Bullets().size(), 1u);
    StepSeconds(0.2f);
    EXPECT_TRUE(Bullets().empty());
    EXPECT_TRUE(bystander->hits.empty());
}

TEST_F(CombatTest, SweepRadiusIsTheSphereCollidersOrElseColliderRadius) {
    Load("Scenes/Guns");
    struct Case {
        const char* gun;
        bool hits; // a target whose edge lies 0.6 m beside the line of flight
    };
    const std::vector<Case> cases = {{"Gun 0.11", false}, {"Fat gun", true}};
    std::vector<DamageLog*> targets;
    for (const Case& c : cases) {
        auto* gun = Scene().Find(c.gun)->GetComponent<ShootingBehaviour>();
        const float x = gun->GetTransform().Position().x;
        // The box is 0.2 wide and centred 0.7 to the side, so its near edge is 0.6 from the line
        // of flight. A sweep with a smaller radius passes it, while the fat gun's bullet has to
        // reach that far.
        targets.push_back(Target({x + 0.7f, 1, 2.5f}, {0.2f, 0.2f, 0.2f}));
        Arm(*gun);
        gun->Fire(); // straight ahead at 1 m/s
    }
    // Bullets live three seconds, so by now each has either struck or expired and the counts below
    // are final.
    StepSeconds(3.1f);
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(targets[i]->hits.size(), cases[i].hits ? 1u : 0u) << cases[i].gun;
    EXPECT_TRUE(Bullets().empty());
}

TEST_F(CombatTest, DamageGoesToTheShootableOwningTheStruckColliderAndSceneryOnlyShowsTheImpact) {
    ShootingBehaviour* gun = Shooter();
    ASSERT_NE(gun, nullptr);
    // Plain scenery: the bullet ends in an impact and nothing else happens.
    GameObject* wall = Scene().CreateGameObject("Wall");
    wall->SetLayer(TargetLayer);
    wall->GetTransform().SetPosition({0, 0.5f, 3.5f});
    // The near face is at z = 3. From the muzzle at z = 0.5 that is at most 2.5 s at 1 m/s, so the
    // bullet arrives before its three seconds are over.
    wall->AddComponent<Platform::BoxCollider>()->size = {2, 2, 1};
    Arm(*gun);
    gun->Fire();
    // 300 frames are 5 s, well past a bullet's lifetime, so the loop ends by itself even if the
    // wall is missed.
    for (int i = 0; i < 300 && !Bullets().empty(); ++i) StepFrames(1);
    EXPECT_TRUE(Bullets().empty());
    EXPECT_NE(Scene().Find("Impact"), nullptr);
    // The character below stands at the same spot, and the wall would take the bullet meant for
    // it.
    Platform::Destroy(wall);

    // A character hit on a limb: the limb's collider belongs to the character.
    DamageLog* character = Scene().CreateGameObject("Character")->AddComponent<DamageLog>();
    character->GetTransform().SetPosition({0, 0, 3.5f});
    // The box goes on this child alone. The character has no collider of its own, so a hit can
    // reach its DamageLog only by way of the limb's parent. The limb's near face at z = 3.25 is
    // 2.75 s away, still within the bullet's life.
    GameObject* limb = Scene().CreateGameObject("Limb", &character->GetTransform());
    limb->SetLayer(TargetLayer);
    limb->GetTransform().SetLocalPosition({0, 1, 0});
    limb->AddComponent<Platform::BoxCollider>()->size = {0.5f, 0.5f, 0.5f};
    Arm(*gun);
    gun->Fire();
    UntilHit(*character);
    ASSERT_EQ(character->hits.size(), 1u);
    EXPECT_EQ(character->hits[0].damage, 2);
}

TEST_F(CombatTest, FastBulletCannotSkipAThinTarget) {
    ShootingBehaviour* gun = Shooter();
    ASSERT_NE(gun, nullptr);
    // 40 m away: the bullet covers 0.8 m a step; the target is 2 cm thick.
    DamageLog* target = Target({0, 0.5f, 40.5f}, {1, 1, 0.02f});
    Arm(*gun);
    gun->Fire(target);
    // At 40 m/s the 40 m take about one second; 120 frames allow two.
    UntilHit(*target, 120);
    EXPECT_EQ(target->hits.size(), 1u);
}

TEST_F(CombatTest, TheBulletsPushGrowsWithTheDistanceToTheTarget) {
    ShootingBehaviour* gun = Shooter();
    ASSERT_NE(gun, nullptr);
    for (float distance : {5.0f, 10.0f, 20.0f}) {
        // The muzzle is at z = 0.5, so the target's centre lies exactly the given distance ahead
        // of it, level with the aim point.
        DamageLog* target = Target({0, 0.5f, 0.5f + distance}, {1, 1, 0.1f});
        Arm(*gun);
        gun->Fire(target);
        ASSERT_EQ(Bullets().size(), 1u);
        Platform::Rigidbody* body = Bullets()[0]->GetComponent<Platform::Rigidbody>();
        // A frame of 1/60 s is shorter than the 0.02 s physics step, so the first frame may pass
        // without one. The loop waits for the step that applies the push and gives up after five
        // frames.
        for (int i = 0; i < 5 && body->Velocity() == glm::vec3(0.0f); ++i) StepFrames(1);
        // speed = distance x bullet speed 50 x step 0.02 / mass 1
        EXPECT_NEAR(glm::length(body->Velocity()), distance, 1e-3f) << distance;
        // Since the speed equals the distance, each of the three flights takes about one second,
        // and the default limit suits them all.
        UntilHit(*target);
        EXPECT_EQ(target->hits.size(), 1u) << distance;
        // The next target stands further along the same line, behind this one. The frame after it
        // also lets the spent bullet go, so that the next round again counts exactly one.
        Platform::Destroy(&target->GetGameObject());
        StepFrames(1);
    }
}

TEST_F(CombatTest, GunWithoutPivotOrWithBadContentStillNeverCrashes) {
    Load("Scenes/Guns");
    auto* pivotless = Scene().Find("Pivotless gun")->GetComponent<ShootingBehaviour>();
    DamageLog* target = Target({6, 0.5f, 10.5f}, {1, 1, 1});
    Arm(*pivotless);
    // With no pivot to turn, the gun still has to aim its bullet at the target and hit it.
    pivotless->Fire(target);
    UntilHit(*target);
    EXPECT_EQ(target->hits.size(), 1u);

    // A gun added in code has no spawn point and no template: it says so and fires nothing.
    auto* bare = Scene().CreateGameObject("Bare")->AddComponent<ShootingBehaviour>();
    Arm(*bare);
    bare->Fire(target);
    // There is no pivot for the drag to turn either; the call has to do nothing instead of
    // failing.
    bare->RotateGun(glm::vec3(5, 5, 0));
    StepFrames(1);
    EXPECT_TRUE(Bullets().empty());
    EXPECT_TRUE(log.Contains(Platform::LogChannel::Error, "no bullet spawn point"));
}

// ---- ragdolls and poses -----------------------------------------------------------------------

TEST_F(CombatTest, RagdollSwitchFreesTheBonesAndPushesEachWithTheWholeImpulse) {
    struct Case {
        glm::vec3 force;
    };
    // Zero stands for a call of Activate without an argument; the other two pass their force.
    const std::vector<Case> cases = {{{0, 0, 0}}, {{0, 0, 3}}, {{2, 1, 0}}};
    std::vector<RagdollBehaviour*> ragdolls;
    for (size_t i = 0; i < cases.size(); ++i) {
        auto roots = Load("Scenes/Ragdoll");
        ASSERT_EQ(roots.size(), 1u);
        // Ten metres apart and five up, so that the ragdolls touch neither each other nor anything
        // near the origin when their bones come free.
        roots[0]->GetTransform().SetPosition({static_cast<float>(i) * 10.0f, 5, 0});
        ragdolls.push_back(roots[0]->GetComponent<RagdollBehaviour>());
    }
    // The first step carries the kinematic bones to where the characters were placed; the second
    // holds them still.
    StepFrames(2, 0.02f);
    // Bones still moving from the placement would carry that speed into the velocities compared
    // below.
    for (auto* ragdoll : ragdolls)
        for (const auto& bone : ragdoll->Bones()) EXPECT_EQ(bone->Velocity(), glm::vec3(0.0f));

    for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].force == glm::vec3(0.0f)) ragdolls[i]->Activate();
        else ragdolls[i]->Activate(cases[i].force);
    }
    for (auto* ragdoll : ragdolls) {
        GameObject& character = ragdoll->GetGameObject();
        // An animator left running would go on posing the bones against the physics, so it has to
        // be off, while the character's own body stays kinematic.
        EXPECT_FALSE(character.GetTransform().Find("Model")->GetGameObject().GetComponent<Platform::Animator>()->Enabled());
        EXPECT_TRUE(character.GetComponent<Platform::Rigidbody>()->isKinematic);
        for (const auto& bone : ragdoll->Bones()) {
            EXPECT_FALSE(bone->isKinematic);
            EXPECT_TRUE(bone->useGravity);
        }
    }
    engine.Step(0.02f); // exactly one physics step
    // Gravity acts during the measured step as well, so its share, gravity x 0.02 s, is added to
    // the expected velocity of each bone.
    const glm::vec3 gravityStep = Platform::Physics::Gravity() * 0.02f;
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(ragdolls[i]->Bones().size(), 2u);
        // Each bone gets the full force and not a share: for (0, 0, 3) both move at 3 m/s along z,
        // where an impulse split between the two would give 1.5.
        for (const auto& bone : ragdolls[i]->Bones())
            ExpectNear(bone->Velocity(), cases[i].force + gravityStep, 1e-3f, "case " + std::to_string(i));
    }
}

TEST_F(CombatTest, ShootingPoseSetsTheAnimatorsShootingParameter) {
    auto roots = Load("Scenes/Ragdoll");
    ASSERT_EQ(roots.size(), 1u);
    auto* pose = roots[0]->GetComponent<Behaviours::CharacterAnimationBehaviour>();
    auto* animator = roots[0]->GetTransform().Find("Model")->GetGameObject().GetComponent<Platform::Animator>();
    // The pose component sets the parameter through this precomputed hash, while the check below
    // reads it by name, so the two must agree.
    EXPECT_EQ(Behaviours::CharacterAnimationBehaviour::s_shooting, Platform::Animator::StringToHash("Shooting"));
    // Covers switching on, switching off, and on again after an off.
    for (bool shoot : {true, false, true}) {
        pose->ToggleShootingAnimation(shoot);
        EXPECT_EQ(animator->GetBool("Shooting"), shoot);
    }
    // A character without an animator ignores the call.
    Scene().CreateGameObject("Statue")->AddComponent<Behaviours::CharacterAnimationBehaviour>()->ToggleShootingAnimation(true);
}

// ---- colour helpers ---------------------------------------------------------------------------

TEST_F(CombatTest, AlphaReplacesOnlyTheAlpha) {
    using Extensions::ColorExtensions;
    struct Case {
        Color in;
        float alpha;
    };
    // The second colour shows that alpha is replaced and not multiplied, since 0 times anything
    // would stay 0.
    for (const Case& c : std::vector<Case>{{{1, 0.5f, 0.25f, 1}, 0}, {{0, 0, 0, 0}, 1}, {{0.2f, 0.4f, 0.6f, 0.3f}, 0.7f}})
        EXPECT_EQ(ColorExtensions::Alpha(c.in, c.alpha), Color(c.in.r, c.in.g, c.in.b, c.alpha));
}

TEST_F(CombatTest, GradientColourReplaysTheKeysOverTheDuration) {
    using Extensions::ColorExtensions;
    using Extensions::Gradient;
    const Color red(1, 0, 0), green(0, 1, 0), blue(0, 0, 1), black(0, 0, 0);
    struct Sample {
        float at;
        Color expected;
    };
    struct Case {
        Gradient gradient;
        Color atOnce;
        std::vector<Sample> samples;
    };
    const std::vector<Case> cases = {
        // First key at 0: shown at once; then 1 s to green and the remaining 1 s to blue.
        {{{{red, 0}, {green, 0.5f}, {blue, 1}}},
         red,
         {{0.5f, Color(0.5f, 0.5f, 0)}, {1.0f, green}, {1.5f, Color(0, 0.5f, 0.5f)}, {2.0f, blue}}},
        // First key later: 0.5 s to red, then the last key takes the remaining 1.5 s.
        {{{{red, 0.25f}, {blue, 0.5f}}},
         black,
         {{0.25f, Color(0.5f, 0, 0)}, {0.5f, red}, {1.25f, Color(0.5f, 0, 0.5f)}, {2.0f, blue}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        auto* text = Scene().CreateGameObject("Label")->AddComponent<Platform::UI::Text>();
        // Black is where the second gradient starts: with its first key at 0.25 the text fades
        // from its current colour to red, so halfway there it is (0.5, 0, 0).
        text->color = black;
        Platform::Sequence sequence = ColorExtensions::DOGradientColor(*text, cases[i].gradient, 2.0f);
        // Read before any step, so a first key at 0 has to be applied inside the call itself.
        EXPECT_EQ(text->color, cases[i].atOnce) << i;
        EXPECT_NEAR(sequence.Duration(), 2.0f, 1e-5f) << i;
        EXPECT_TRUE(Platform::Tweens::IsTweening(text)) << i;
        float now = 0;
        for (const Sample& s : cases[i].samples) {
            // The sample times are multiples of 0.125, which floats hold exactly, so each is met
            // on a step. The small slack prevents one step too many.
            while (now < s.at - 1e-4f) {
                engine.Step(0.125f);
                now += 0.125f;
            }
            const Color c = text->color;
            EXPECT_NEAR(c.r, s.expected.r, 1e-3f) << i << " at " << s.at;
            EXPECT_NEAR(c.g, s.expected.g, 1e-3f) << i << " at " << s.at;
            EXPECT_NEAR(c.b, s.expected.b, 1e-3f) << i << " at " << s.at;
        }
        // The last sample falls right at the end of the sequence; two more frames let it finish
        // before its state is checked.
        StepFrames(2);
        EXPECT_FALSE(sequence.IsActive()) << i;
    }
    // Degenerate gradients: nothing to play, or a single key shown at once.
    auto* text = Scene().CreateGameObject("Label")->AddComponent<Platform::UI::Text>();
    ColorExtensions::DOGradientColor(*text, Gradient{}, 2.0f);
    Gradient single{{{green, 0}}};
    ColorExtensions::DOGradientColor(*text, single, 2.0f);
    EXPECT_EQ(text->color, green);
    // Half a second later the colour must still be green, so nothing left over from either call
    // may go on changing it.
    StepFrames(30);
    EXPECT_EQ(text->color, green);
}

} // namespace

// Bullets and their effects are kept when they go whole and handed out again: a second shot
// flies and leaves its effects exactly as the first did.
TEST_F(CombatTest, ABulletShotAgainIsTheKeptOneAndFliesAsTheFirstDid) {
    ShootingBehaviour* gun = Shooter();
    ASSERT_NE(gun, nullptr);
    gun->GetTransform().Find("Pivot")->SetLocalEulerAngles({0, 90, 0}); // a miss: it expires whole
    constexpr float Step = 0.02f; // one fixed step a frame, so both shots meet the same steps
    // What one shot leaves to compare: the addresses of the bullet and its muzzle flash, the
    // position at each step, and the object count early in the flight.
    struct Flight {
        ProjectileBehaviour* bullet = nullptr;
        GameObject* muzzle = nullptr;
        std::vector<glm::vec3> path;
        size_t objects = 0;
    };
    // Fires one shot and follows it until the bullet is gone, so the next call starts with none in
    // flight. The gun is armed with the same step length as the flight, to keep both runs in time
    // with physics.
    const auto shoot = [&] {
        Flight f;
        while (gun->FireTimer() < gun->FireInterval()) engine.Step(Step);
        gun->Fire();
        // at() throws if nothing was fired, which fails the test instead of reading past the end.
        f.bullet = Bullets().at(0);
        engine.Step(Step);
        f.muzzle = Scene().Find("MuzzleFlash");
        f.objects = Scene().ObjectCount();
        // 100 steps are 2 s, short of the three-second lifetime, so the pointer still refers to a
        // flying bullet for each position read.
        for (int i = 0; i < 100; ++i) {
            f.path.push_back(f.bullet->GetTransform().Position());
            engine.Step(Step);
        }
        // The remaining second of flight fits well within these 150 steps, which are 3 s.
        for (int i = 0; i < 150 && !Bullets().empty(); ++i) engine.Step(Step);
        EXPECT_TRUE(Bullets().empty());
        return f;
    };
    const Flight first = shoot();
    // Taken once the first bullet is gone; the same count after the second shot shows that
    // repeated fire does not pile up objects.
    const size_t between = Scene().ObjectCount();
    const Flight second = shoot();
    EXPECT_EQ(second.bullet, first.bullet) << "the kept bullet came back";
    // Without this check two missing flashes would count as the same one below.
    EXPECT_NE(first.muzzle, nullptr);
    EXPECT_EQ(second.muzzle, first.muzzle) << "and its muzzle flash";
    // An exact comparison of floats is possible because both flights meet the same steps. Speed or
    // rotation left over from the first flight would show up here.
    EXPECT_EQ(second.path, first.path);
    EXPECT_EQ(second.objects, first.objects);
    EXPECT_EQ(Scene().ObjectCount(), between);
}
