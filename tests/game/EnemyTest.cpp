/*
 * Tests enemies in three settings: bare ones built by hand, a patrol on the driving track, and the
 * enemy template from the source assets. MakeEnemy wires a bare enemy, Initialize starts its
 * attack, and ShotTimes steps the engine and reads shots off the gun's timer. The manager test
 * follows one shared list from the landing to the last kill. The template tests compare hat and
 * head geometry, both standing and after a fall.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "DrivingTestScene.h"
#include "game/gameplay/EnemyBehaviour.h"
#include "game/gameplay/EnemyManager.h"
#include "game/gameplay/HatChanger.h"
#include "game/gameplay/EnemyPatrolBehaviour.h"
#include "game/gameplay/PlayerBehaviour.h"
#include "game/gameplay/ShootingBehaviour.h"
#include "platform/core/EngineLog.h"
#include "platform/core/Mesh.h"
#include "platform/core/MeshFilter.h"
#include "platform/motion/MotionComponents.h"
#include "platform/physics/BoxCollider.h"
#include "support/EngineTest.h"

using namespace Game::Scripts;
using Behaviours::EnemyBehaviour;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// The pointers are owned by the scene; gun and player stay null until MakeEnemy has run.
class EnemyTest : public TestSupport::EngineTest {
protected:
    // The peek point lies 2 units along x from the enemy, so stepping out of cover shows as x
    // going from 0 to 2. The caller still has to step a frame and pass player to Initialize.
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
        std::vector<float> shots;
        float last = gun->FireTimer();
        // Adding 0.5 rounds to the nearest frame: 2.5 s gives 150.5, cut to 150.
        const int frames = static_cast<int>(seconds * 60.0f + 0.5f);
        for (int i = 1; i <= frames; ++i) {
            engine.Step(kFrame);
            // The timer grows between shots, so a smaller value marks a shot in this step. Times
            // count from the start of the call: a drop at i = 90 is recorded as 1.5 s.
            if (gun->FireTimer() < last) shots.push_back(static_cast<float>(i) / 60.0f);
            last = gun->FireTimer();
        }
        return shots;
    }

    Platform::EngineLog::Capture log; // the bare gun reports its missing spawn point
    Behaviours::ShootingBehaviour* gun = nullptr;
    Behaviours::PlayerBehaviour* player = nullptr;
};

} // namespace

// The 2.5 s window covers the 1 s of cover and the step out, but ends before 1 s of cover and 2 s
// of shooting are over, so the enemy is still at the peek point when its position is read.
TEST_F(EnemyTest, ACoverEnemyFiresItsFirstShotAfterCoverAndStepOut) {
    EnemyBehaviour* enemy = MakeEnemy(true, 1.0f, 2.0f);
    StepFrames(1);
    enemy->Initialize(player);
    const std::vector<float> shots = ShotTimes(2.5f);
    ASSERT_FALSE(shots.empty());
    EXPECT_NEAR(shots.front(), 1.5f, 2.0f / 60.0f) << "1 s in cover, then 0.5 s stepping out";
    EXPECT_NEAR(enemy->GetTransform().Position().x, 2.0f, 1e-3f) << "stands at the peek point";
}

TEST_F(EnemyTest, WithoutCoverItShootsWithoutPauseCycleAfterCycle) {
    MakeEnemy(false, 1.0f, 2.0f);
    StepFrames(1);
    EnemyBehaviour* enemy = gun->GetComponent<EnemyBehaviour>();
    enemy->Initialize(player);
    const std::vector<float> shots = ShotTimes(5.0f);
    // One shot per 0.25 s makes about 20 in 5 s, so 15 leaves slack and keeps the gap loop from
    // passing on an empty list.
    ASSERT_GE(shots.size(), 15u);
    for (size_t i = 1; i < shots.size(); ++i)
        EXPECT_LE(shots[i] - shots[i - 1], 0.25f + 1.5f / 60.0f) << "no gap at the 2 s wrap, shot " << i;
}

// Died is raised by any hit that leaves the enemy at zero, even if it was there already: 2 damage
// raises nothing, 50 kills and raises it, and 1 more on the body raises it again. Subscribers that
// count kills must allow for that.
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
    enemy->ApplyDamage(50, {});
    EXPECT_EQ(enemy->Hp(), 0);
    enemy->ApplyDamage(1, {});
    EXPECT_EQ(died, 2);
    // The Ref turns false once the enemy is destroyed, which a raw pointer cannot show.
    Platform::Ref<EnemyBehaviour> ref = enemy;
    EXPECT_TRUE(ShotTimes(1.0f).empty()) << "a dead enemy stops shooting";
    // ShotTimes has already run 60 frames since the death, so 150 more make 3.5 s.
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
    // The box is 8 wide, so it reaches from x = -7 to 1 at one end of the walk and from -1 to 7 at
    // the other. The strip between -1 and 1 is covered wherever the patrol stands.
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
    // There is no Release, so the pointer stays down while the car drives.
    Press();
    ASSERT_TRUE(FramesUntil([&] { return patrol->KnockedDown(); }, 60 * 5));
    // The walk covers 6 units in about 1.5 s, so a patrol still walking would be some 2 units away
    // after the half second below.
    const glm::vec3 at = go->GetTransform().Position();
    StepSeconds(0.5f);
    EXPECT_EQ(go->GetTransform().Position(), at) << "the walk stopped";
}


TEST_F(EnemyTest, TheManagerActivatesOnlyThePlatformsEnemiesAndGivesThemRandomHats) {
    auto& scene = engine.GetScene();
    auto* platformGo = scene.CreateGameObject("Platform");
    auto* platform = platformGo->AddComponent<Platform::BoxCollider>();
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
    // The platform's box spans -5 to 5 in x and z, so the first two enemies stand on it and the
    // one at z = 30 does not.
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
    // This is the manager's live list, not a snapshot: it shrinks below as enemies die.
    auto list = manager->GetCurrentEnemies(platform);
    ASSERT_TRUE(list);
    EXPECT_EQ(list, manager->CurrentlyActiveEnemies());
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].Get(), made[0]);
    EXPECT_EQ((*list)[1].Get(), made[1]);
    EXPECT_FALSE(made[2]->IsActivated());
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
    // Hitting the body raises Died again, yet the platform may be reported cleared once only. The
    // third enemy is still alive but does not hold this up, as it was never on the list.
    made[1]->ApplyDamage(100, {});
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(list->empty());
}

namespace {

// The shipped enemy, built from its template on the source assets.
class ShippedEnemyTest : public TestSupport::EngineTest {
protected:
    void SetUp() override {
        Game::RegisterGameComponents();
        Platform::RegisterPhysicsComponents();
        Platform::RegisterMotionComponents();
        Platform::Resources::SetRoot(ROOFSHOT_SOURCE_ASSETS);
        auto asset = Platform::Resources::LoadTemplate<EnemyBehaviour>("Templates/Enemy");
        ASSERT_TRUE(asset) << asset.Error().ToString();
        auto made = Platform::Resources::Instantiate<EnemyBehaviour>(asset.Value());
        ASSERT_TRUE(made) << made.Error().ToString();
        enemy = made.Value();
        head = enemy->GetTransform().Find("Head");
        ASSERT_NE(head, nullptr);
        ASSERT_TRUE(enemy->HatFilter);
        hat = &enemy->HatFilter->GetTransform();
    }

    // The head box's top corners, in world space.
    std::vector<glm::vec3> HeadTopCorners() const {
        // The box is taken as centred on the head's origin, so its top lies at half.y.
        // TransformPoint then applies the head's position, rotation and scale.
        const glm::vec3 half = head->GetGameObject().GetComponent<Platform::BoxCollider>()->size * 0.5f;
        std::vector<glm::vec3> corners;
        for (float x : {-half.x, half.x})
            for (float z : {-half.z, half.z}) corners.push_back(head->TransformPoint({x, half.y, z}));
        return corners;
    }

    EnemyBehaviour* enemy = nullptr;
    Platform::Transform* head = nullptr;
    Platform::Transform* hat = nullptr;
};

// Whether p lies inside (or on) the convex mesh whose world vertices are `v`.
bool InsideConvex(const std::vector<glm::vec3>& v, const std::vector<uint32_t>& indices, glm::vec3 p) {
    // The mean of a convex solid's vertices lies inside it, so it tells which way is outward for a
    // face, whatever the winding of the triangle. v must not be empty.
    glm::vec3 centre{0.0f};
    for (const glm::vec3& x : v) centre += x;
    centre /= static_cast<float>(v.size());
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        const glm::vec3 a = v[indices[i]], b = v[indices[i + 1]], c = v[indices[i + 2]];
        glm::vec3 n = glm::cross(b - a, c - a);
        // A triangle with almost no area has no usable normal to divide down to unit length.
        if (glm::length(n) < 1e-9f) continue;
        if (glm::dot(n, centre - a) > 0.0f) n = -n; // outward
        // With a unit normal the dot product is the distance of p in front of the face. For a cube
        // from -0.5 to 0.5, a point at x = 0.6 is 0.1 outside and fails, while one at x = 0.5
        // gives 0 and passes.
        if (glm::dot(glm::normalize(n), p - a) > 1e-4f) return false;
    }
    return true;
}

} // namespace

// No hat is actually put on the enemy: the vertices are taken through the hat slot's matrix and
// compared with the head box.
TEST_F(ShippedEnemyTest, EveryHatSitsOnTheHeadAndCoversItsCorners) {
    // The levels' catalogue and the showcase's: each hat mesh put on the enemy's hat slot.
    for (const char* file : {"Levels/Level_1", "Demos/Hats"}) {
        SCOPED_TRACE(file);
        auto roots = Platform::Resources::LoadSceneFile(file);
        ASSERT_TRUE(roots) << roots.Error().ToString();
        std::vector<Scriptables::HatChanger*> catalogues;
        for (auto* root : roots.Value())
            for (auto* c : root->GetComponentsInChildren<Scriptables::HatChanger>(true)) catalogues.push_back(c);
        ASSERT_EQ(catalogues.size(), 1u);
        ASSERT_FALSE(catalogues[0]->_allHats.empty());
        const glm::mat4 toWorld = hat->LocalToWorldMatrix();
        // One corner can stand for the whole top as long as the head is upright.
        const float headTop = HeadTopCorners()[0].y;
        for (const auto& holder : catalogues[0]->_allHats) {
            const Platform::MeshPtr& mesh = holder->sharedMesh();
            ASSERT_TRUE(mesh);
            SCOPED_TRACE(holder->GetGameObject().Name());
            std::vector<glm::vec3> world;
            // Starts far above the model so that the first vertex replaces it. With a head top of
            // 1.8, the lowest vertex has to end up between 1.7 and 1.8.
            float bottom = 1e9f;
            for (const glm::vec3& p : mesh->Vertices()) {
                world.push_back(glm::vec3(toWorld * glm::vec4(p, 1.0f)));
                bottom = std::min(bottom, world.back().y);
            }
            EXPECT_LE(bottom, headTop) << "no gap between the head and its hat";
            EXPECT_GE(bottom, headTop - 0.1f) << "the hat sits on the head, not over the face";
            for (const glm::vec3& corner : HeadTopCorners())
                EXPECT_TRUE(InsideConvex(world, mesh->Indices(), corner)) << "a corner of the head pokes through the hat";
        }
        for (auto* root : roots.Value()) Platform::Destroy(root);
        StepFrames(1);
    }
}

TEST_F(ShippedEnemyTest, TheHatStaysOnTheHeadWhileTheBodyFalls) {
    StepFrames(1);
    // Measured in the head's own space, the seat stays constant through any movement that head and
    // hat share.
    const glm::vec3 seat = head->InverseTransformPoint(hat->Position());
    const glm::vec3 headBefore = head->Position();
    enemy->ApplyDamage(1000, {0.0f, 2.0f, 6.0f});
    // One second is enough to fall but short of the 3 s after which a dead enemy is removed, so
    // both transforms still exist.
    StepFrames(60);
    ASSERT_GT(glm::distance(head->Position(), headBefore), 1.0f) << "the body fell";
    EXPECT_LT(glm::distance(head->InverseTransformPoint(hat->Position()), seat), 1e-3f) << "the hat went with the head";
    // 0.999 lets the two up axes differ by about 2.6 degrees.
    EXPECT_GT(glm::dot(hat->Up(), head->Up()), 0.999f) << "and turned with it";
}
