/*
 * Checks how a press turns into a target and a drawn gun, and how damage flashes the vignette,
 * with neither car nor level present. The shooting tests arm the player through
 * ToggleShootingState with a shared list of targets and then move a simulated finger. The damage
 * tests need no arming, as hits are taken at any time. Time limits are tested by counting frames
 * of a sixtieth of a second on both sides of them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/gameplay/EnemyBehaviour.h"
#include "game/gameplay/InputController.h"
#include "game/gameplay/PlayerBehaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Vignette.h"
#include "platform/input/Input.h"
#include "support/EngineTest.h"

using namespace Game::Scripts;
using Behaviours::EnemyBehaviour;
using Behaviours::PlayerBehaviour;

namespace {

class PlayerShooterTest : public TestSupport::EngineTest {
protected:
    void SetUp() override {
        auto& scene = engine.GetScene();
        auto* cam = scene.CreateGameObject("Main Camera");
        cam->SetTag("MainCamera");
        cam->AddComponent<Platform::Camera>();
        // The vignette sits on the camera tagged as the main one, and the tests watch it to see
        // the player's flashes.
        vignette = cam->AddComponent<Platform::Vignette>();
        scene.CreateGameObject("Input")->AddComponent<Controllers::InputController>();
        player = scene.CreateGameObject("Player")->AddComponent<PlayerBehaviour>();
        player->_follower = &scene.CreateGameObject("Follower")->GetTransform();
        player->_hp = 10;
        targets = std::make_shared<Managers::EnemyList>();
        // The enemy straight ahead is last in the list, so aiming by list order gives a different
        // answer from aiming at the middle one.
        for (float x : {5.0f, -5.0f, 0.0f}) {
            auto* go = scene.CreateGameObject("Enemy");
            go->GetTransform().SetPosition({x, 0, 10});
            auto* e = go->AddComponent<EnemyBehaviour>();
            e->_hp = 1;
            // This second list keeps its indices when targets shrinks during a test.
            enemies.push_back(e);
            targets->push_back(e);
        }
    }
    // Includes one frame so that the input is noticed. That frame belongs to the drawing time and
    // must be added to the frames a test steps afterwards.
    void Press() {
        Platform::Input::SimulateDown({360, 900});
        StepFrames(1);
    }
    void Release() {
        Platform::Input::SimulateUp({360, 900});
        StepFrames(1);
    }

    Platform::Vignette* vignette = nullptr;
    PlayerBehaviour* player = nullptr;
    std::shared_ptr<Managers::EnemyList> targets;
    std::vector<EnemyBehaviour*> enemies;
};

} // namespace

TEST_F(PlayerShooterTest, TapStyleAlwaysAimsAtTheFirstRemainingEnemy) {
    player->ToggleShootingState(true, targets);
    int firing = 0, covered = 0;
    player->Firing.Subscribe([&] { ++firing; });
    player->Covered.Subscribe([&] { ++covered; });
    Press();
    EXPECT_EQ(player->TargetEnemy(), enemies[0]);
    enemies[1]->ApplyDamage(1, {}); // not the target: the aim stays
    // No manager is present to remove the dead enemy, so the test does it. The list now holds
    // enemies[0] and enemies[2], which is why the aim jumps to the latter next.
    targets->erase(targets->begin() + 1);
    EXPECT_EQ(player->TargetEnemy(), enemies[0]);
    enemies[0]->ApplyDamage(1, {});
    EXPECT_EQ(player->TargetEnemy(), enemies[2]);
    enemies[2]->ApplyDamage(1, {});
    EXPECT_EQ(player->TargetEnemy(), nullptr);
    Release();
    // No enemy left: a press only raises Firing.
    Press();
    EXPECT_EQ(player->TargetEnemy(), nullptr);
    // Two presses and one release in all: Firing is raised even without a target.
    EXPECT_EQ(firing, 2);
    EXPECT_EQ(covered, 1);
}

TEST_F(PlayerShooterTest, TheGunIsDrawnAfterThreeTenthsOfASecondAndHolsteredAtRelease) {
    player->ToggleShootingState(true, targets);
    Press();
    // With the frame inside Press that makes 12 frames, or 0.2 s of the 0.3 s the draw takes.
    StepFrames(11); // 0.2 s
    EXPECT_FALSE(player->CanShoot());
    Release();
    EXPECT_FALSE(player->CanShoot());
    Press();
    // 18 frames since this press, right at the limit and not yet ready; two more are enough. Had
    // the first 12 frames still counted, the gun would have been out long ago.
    StepFrames(17);
    EXPECT_FALSE(player->CanShoot()) << "the draw restarted with the press";
    StepFrames(2);
    EXPECT_TRUE(player->CanShoot());
    // The finger is still down here: disarming holsters the gun without waiting for a release.
    player->ToggleShootingState(false, nullptr);
    EXPECT_FALSE(player->CanShoot());
    EXPECT_FALSE(player->InputSubscribed());
}

TEST_F(PlayerShooterTest, AFingerHeldWhenTheFightBeginsAimsAndShoots) {
    Press(); // held through the landing, before the player listens
    StepFrames(5);
    int firing = 0;
    player->Firing.Subscribe([&] { ++firing; });
    player->ToggleShootingState(true, targets);
    StepFrames(1);
    EXPECT_EQ(firing, 1) << "the held finger counts as one press";
    EXPECT_EQ(player->TargetEnemy(), enemies[0]);
    EXPECT_FALSE(player->CanShoot()) << "the gun is drawn first";
    // Together with the frame above these are 20 frames since arming, the same as after an
    // ordinary press. The time the finger was held before does not shorten the draw.
    StepFrames(19);
    EXPECT_TRUE(player->CanShoot());
    EXPECT_EQ(firing, 1);
    Release();
    EXPECT_FALSE(player->CanShoot());
}

TEST_F(PlayerShooterTest, DragStyleNeverChoosesATarget) {
    player->_inputType = PlayerBehaviour::ShootingInputType::Drag;
    player->ToggleShootingState(true, targets);
    Press();
    // Long enough for the draw, so the missing target is due to the input style and not to a gun
    // that is still being drawn.
    StepFrames(20);
    EXPECT_EQ(player->TargetEnemy(), nullptr);
    EXPECT_TRUE(player->CanShoot());
}

TEST_F(PlayerShooterTest, DamageFlashesTheVignetteAtMostOnceEveryOneAndAHalfSeconds) {
    int flashes = 0;
    bool wasActive = false;
    // Counts only changes from off to on, so a flash lasting many frames is counted once.
    auto watch = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            StepFrames(1);
            if (vignette->active && !wasActive) ++flashes;
            wasActive = vignette->active;
        }
    };
    player->ApplyDamage(1, {});
    wasActive = vignette->active;
    // The flash starts inside ApplyDamage, before the watcher sees a frame, so it is entered by
    // hand; the last one below is too. A final count of 2 therefore means the watcher found none
    // in between.
    flashes = 1;
    watch(15);
    EXPECT_NEAR(vignette->intensity, 0.2f, 0.02f) << "peak after 0.25 s";
    watch(3);
    player->ApplyDamage(1, {}); // 0.3 s later: no second flash
    watch(15);
    EXPECT_FALSE(vignette->active) << "off after 0.5 s";
    EXPECT_TRUE(player->IsFlashing()) << "the 1 s pause still runs";
    // The watched frames add up to 15 + 3 + 15 + 63 = 96, or 1.6 s, which is past the 0.5 s flash
    // and its 1 s pause.
    watch(63);
    EXPECT_FALSE(player->IsFlashing());
    player->ApplyDamage(1, {}); // 1.6 s after the first
    EXPECT_TRUE(vignette->active);
    ++flashes;
    EXPECT_EQ(flashes, 2);
    // Three hits of 1 from 10: the one that caused no flash still cost a hit point.
    EXPECT_EQ(player->Hp(), 7);
}

TEST_F(PlayerShooterTest, ADeadPlayerIsNotFlashedAgain) {
    int died = 0;
    player->Died.Subscribe([&] { ++died; });
    player->ApplyDamage(player->Hp(), {}); // the killing hit still flashes
    EXPECT_TRUE(vignette->active);
    // 100 frames are about 1.67 s, more than the 1.5 s a flash blocks the next one. From here on a
    // missing flash can only be due to the player being dead.
    StepFrames(100); // past the flash and its pause
    ASSERT_FALSE(player->IsFlashing());
    for (int i = 0; i < 5; ++i) {
        player->ApplyDamage(5, {});
        StepFrames(10);
        EXPECT_FALSE(vignette->active);
        EXPECT_FALSE(player->IsFlashing());
        // Completes 100 frames per round, so no round can be kept dark by the one before it.
        StepFrames(90);
    }
    // The killing hit and the five that follow.
    EXPECT_EQ(died, 6) << "every hit at zero still raises Died";
}
