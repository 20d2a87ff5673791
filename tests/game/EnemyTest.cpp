/*
 * Checks how enemies attack, die, patrol and get activated, by building small scenes in code and
 * stepping a test engine frame by frame. MakeEnemy wires one enemy, its gun, a peek point and a
 * player, and ShotTimes then turns the gun's timer into a list of shot times. Attack tests step
 * one frame and call Initialize before they measure, so the times count from that call. The patrol
 * test runs on the driving scene fixture instead, and the manager test builds its own platforms,
 * hats and enemies.
 */
#include <gtest/gtest.h>

#include "DrivingTestScene.h"
#include "game/gameplay/EnemyBehaviour.h"
#include "game/gameplay/EnemyManager.h"
#include "game/gameplay/HatChanger.h"
#include "game/gameplay/EnemyPatrolBehaviour.h"
#include "game/gameplay/PlayerBehaviour.h"
#include "game/gameplay/ShootingBehaviour.h"
#include "platform/core/EngineLog.h"
#include "platform/physics/BoxCollider.h"
#include "support/EngineTest.h"

using namespace Game::Scripts;
using Behaviours::EnemyBehaviour;

namespace {

// ShotTimes divides its frame index by 60, so this step has to stay at 1/60 s for the reported
// times to be game time.
constexpr float kFrame = 1.0f / 60.0f;

class EnemyTest : public TestSupport::EngineTest {
protected:
    // Builds the scene and leaves the gun and player in the fixture fields, which ShotTimes and
    // the Initialize calls read later. The enemy starts at x 0 and the peek point lies at x 2, so
    // a finished step out of cover shows up in the x position alone.
    EnemyBehaviour* MakeEnemy(bool useCover, float coverTime, float shootTime) {
        auto& scene = engine.GetScene();
        auto* go = scene.CreateGameObject("Enemy");
        go->GetTransform().SetPosition({0, 0, 10});
        gun = go->AddComponent<Behaviours::ShootingBehaviour>();
        auto* enemy = go->AddComponent<EnemyBehaviour>();
        enemy->_selfShootingBehaviour = gun;
        enemy->_useCover = useCover;
        enemy->_coverTime = coverTime;
        enemy->_shootTime = shootTime;
        auto* peek = scene.CreateGameObject("Peek");
        peek->GetTransform().SetPosition({2, 0, 10});
        enemy->_peekPoint = &peek->GetTransform();
        player = scene.CreateGameObject("Player")->AddComponent<Behaviours::PlayerBehaviour>();
        return enemy;
    }
    // Game-time seconds of each shot: the gun's timer drops back to zero.
    std::vector<float> ShotTimes(float seconds) {
        // Times come out as the end of the frame in which the drop was seen: a drop found at i =
        // 90 is stored as 1.5 s. Two shots within one frame would count as one.
        std::vector<float> shots;
        float last = gun->FireTimer();
        // Adding 0.5 rounds to the nearest whole frame; a product that lands just below an integer
        // would otherwise lose its last frame.
        const int frames = static_cast<int>(seconds * 60.0f + 0.5f);
        for (int i = 1; i <= frames; ++i) {
            engine.Step(kFrame);
            // The strict comparison means a timer that stands still or keeps growing yields no
            // shot, which is what the death test relies on.
            if (gun->FireTimer() < last) shots.push_back(static_cast<float>(i) / 60.0f);
            last = gun->FireTimer();
        }
        return shots;
    }

    Platform::EngineLog::Capture log; // the bare gun reports its missing spawn point
    // Null until MakeEnemy has run, so ShotTimes may only be called after it.
    Behaviours::ShootingBehaviour* gun = nullptr;
    Behaviours::PlayerBehaviour* player = nullptr;
};

} // namespace

TEST_F(EnemyTest, ACoverEnemyFiresItsFirstShotAfterCoverAndStepOut) {
    EnemyBehaviour* enemy = MakeEnemy(true, 1.0f, 2.0f);
    StepFrames(1);
    enemy->Initialize(player);
    const std::vector<float> shots = ShotTimes(2.5f);
    ASSERT_FALSE(shots.empty());
    // The tolerance is two frames either way, so a first shot between about 1.467 s and 1.533 s
    // passes.
    EXPECT_NEAR(shots.front(), 1.5f, 2.0f / 60.0f) << "1 s in cover, then 0.5 s stepping out";
    // This is read 2.5 s after Initialize. Shooting began near 1.5 s and is set to last 2 s, so
    // the enemy is still out of cover here.
    EXPECT_NEAR(enemy->GetTransform().Position().x, 2.0f, 1e-3f) << "stands at the peek point";
}

TEST_F(EnemyTest, WithoutCoverItShootsWithoutPauseCycleAfterCycle) {
    MakeEnemy(false, 1.0f, 2.0f);
    StepFrames(1);
    EnemyBehaviour* enemy = gun->GetComponent<EnemyBehaviour>();
    enemy->Initialize(player);
    // Five seconds include two ends of the 2 s shooting time, at 2 s and 4 s, where a pause would
    // show as a long gap.
    const std::vector<float> shots = ShotTimes(5.0f);
    // With too few shots the loop below would compare little or nothing and still pass.
    ASSERT_GE(shots.size(), 15u);
    // Gaps are whole frames. The limit of 0.275 s equals 16.5 frames, so 16 frames pass and 17
    // fail, against a nominal 15 frames for 0.25 s.
    for (size_t i = 1; i < shots.size(); ++i)
        EXPECT_LE(shots[i] - shots[i - 1], 0.25f + 1.5f / 60.0f) << "no gap at the 2 s wrap, shot " << i;
}

TEST_F(EnemyTest, DeathStopsTheAttackRaisesDiedEachHitAndRemovesTheBody) {
    EnemyBehaviour* enemy = MakeEnemy(false, 1.0f, 2.0f);
    StepFrames(1);
    enemy->Initialize(player);
    int died = 0;
    enemy->Died.Subscribe([&](EnemyBehaviour* e) {
        EXPECT_EQ(e, enemy);
        ++died;
    });
    enemy->ApplyDamage(2, {});
    EXPECT_EQ(died, 0);
    // Far more damage than the enemy has left: the health stops at 0 and does not go negative.
    enemy->ApplyDamage(50, {});
    EXPECT_EQ(enemy->Hp(), 0);
    // A hit on an enemy that is already dead raises Died again, which makes the count 2.
    // Subscribers must therefore cope with repeated calls for the same enemy.
    enemy->ApplyDamage(1, {});
    EXPECT_EQ(died, 2);
    // The handle turns false once the object is destroyed, so the end of the test can ask about
    // the body without touching the raw pointer.
    Platform::Ref<EnemyBehaviour> ref = enemy;
    EXPECT_TRUE(ShotTimes(1.0f).empty()) << "a dead enemy stops shooting";
    // Together with the 60 frames inside ShotTimes this makes 210 frames, or 3.5 s after death,
    // past the 3 s limit.
    StepFrames(150);
    EXPECT_FALSE(ref) << "gone 3 s after death";
}

namespace {
class PatrolTest : public DrivingTest::DrivingScene {};
} // namespace

TEST_F(PatrolTest, APatrolWalksBackAndForthUntilTheCarKnocksItDown) {
    auto& scene = engine.GetScene();
    auto* go = scene.CreateGameObject("Patrol");
    go->GetTransform().SetPosition({-3, 0, 20});
    auto* box = go->AddComponent<Platform::BoxCollider>();
    box->isTrigger = true;
    // The box reaches 4 units to each side of the walker, so it covers x 0 all along the walk:
    // from -7 to 1 at one end and from -1 to 7 at the other.
    box->size = {8, 2, 1};
    auto* patrol = go->AddComponent<Behaviours::EnemyPatrolBehaviour>();
    auto* walk = scene.CreateGameObject("WalkPoint");
    walk->GetTransform().SetPosition({3, 0, 20});
    patrol->_walkPoint = &walk->GetTransform();
    StepFrames(1);
    StepSeconds(1.5f);
    EXPECT_NEAR(go->GetTransform().Position().x, 3.0f, 0.1f);
    StepSeconds(1.5f);
    EXPECT_NEAR(go->GetTransform().Position().x, -3.0f, 0.3f) << "and back";
    Press();
    // Waits for at most 300 frames, five seconds. It is a fatal check because the standstill below
    // means nothing unless the patrol was knocked down.
    ASSERT_TRUE(FramesUntil([&] { return patrol->KnockedDown(); }, 60 * 5));
    const glm::vec3 at = go->GetTransform().Position();
    StepSeconds(0.5f);
    EXPECT_EQ(go->GetTransform().Position(), at) << "the walk stopped";
}


TEST_F(EnemyTest, TheManagerActivatesOnlyThePlatformsEnemiesAndGivesThemRandomHats) {
    auto& scene = engine.GetScene();
    auto* platformGo = scene.CreateGameObject("Platform");
    auto* platform = platformGo->AddComponent<Platform::BoxCollider>();
    // Centred on the origin, the box spans -5 to 5 in x and z. The enemies at (2, 2) and (-3, 4)
    // stand on it, while the one at z 30 does not.
    platform->size = {10, 4, 10};
    auto* otherGo = scene.CreateGameObject("Elsewhere");
    auto* other = otherGo->AddComponent<Platform::BoxCollider>();
    otherGo->GetTransform().SetPosition({0, 0, 100});

    auto* catalogue = scene.CreateGameObject("Hats");
    auto* hats = catalogue->AddComponent<Scriptables::HatChanger>();
    for (auto primitive : {Platform::PrimitiveType::Box, Platform::PrimitiveType::Sphere}) {
        auto* filter = scene.CreateGameObject("Hat", &catalogue->GetTransform())->AddComponent<Platform::MeshFilter>();
        filter->primitive = primitive;
        hats->_allHats.push_back(filter);
    }
    for (const char* name : {"Red", "Blue"}) {
        Platform::Material m;
        m.name = name;
        hats->_allMaterials.push_back(m);
    }

    auto* manager = scene.CreateGameObject("Manager")->AddComponent<Managers::EnemyManager>();
    manager->_platformBounds.push_back(platform);
    manager->_hatChanger = hats;
    std::vector<EnemyBehaviour*> made;
    for (glm::vec3 at : {glm::vec3(2, 0, 2), glm::vec3(-3, 0, 4), glm::vec3(0, 0, 30)}) {
        auto* go = scene.CreateGameObject("Enemy");
        go->GetTransform().SetPosition(at);
        auto* hatSlot = scene.CreateGameObject("HatSlot", &go->GetTransform());
        auto* e = go->AddComponent<EnemyBehaviour>();
        e->HatFilter = hatSlot->AddComponent<Platform::MeshFilter>();
        e->HatRenderer = hatSlot->AddComponent<Platform::MeshRenderer>();
        made.push_back(e);
        manager->_enemies.push_back(e);
    }
    StepFrames(1);

    EXPECT_EQ(manager->GetCurrentEnemies(other), nullptr) << "not one of the landing platforms";
    EXPECT_TRUE(log.Contains("platform not found"));
    // The list is shared with the manager, not a snapshot: the same handle is used below to watch
    // it shrink from 2 to 1 to 0.
    auto list = manager->GetCurrentEnemies(platform);
    ASSERT_TRUE(list);
    EXPECT_EQ(list, manager->CurrentlyActiveEnemies());
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].Get(), made[0]);
    EXPECT_EQ((*list)[1].Get(), made[1]);
    EXPECT_FALSE(made[2]->IsActivated());
    // The pick is random, so either mesh and either material is accepted for each activated enemy.
    for (int i = 0; i < 2; ++i) {
        const auto& mesh = made[i]->HatFilter->sharedMesh();
        EXPECT_TRUE(mesh == hats->_allHats[0]->sharedMesh() || mesh == hats->_allHats[1]->sharedMesh());
        const std::string& material = made[i]->HatRenderer->material.name;
        EXPECT_TRUE(material == "Red" || material == "Blue") << material;
    }
    EXPECT_EQ(manager->GetCurrentEnemies(platform)->size(), 2u) << "a second landing adds nobody twice";

    int cleared = 0;
    manager->CurrentEnemiesCleared.Subscribe([&] { ++cleared; });
    made[0]->ApplyDamage(100, {});
    EXPECT_EQ(cleared, 0);
    EXPECT_EQ(list->size(), 1u);
    made[1]->ApplyDamage(100, {});
    // The second lethal hit raises Died once more, yet the cleared event must still be counted
    // only once.
    made[1]->ApplyDamage(100, {});
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(list->empty());
}
