/*
 * Checks what a fight gives back to the player: phone pulses, slow motion after the last kill,
 * camera shake, and the flash and push of a hit enemy. Tests call Land to make the platform's
 * enemies active, then deal damage directly through ApplyDamage, so no test waits for a bullet.
 * Effects that start inside that call are read at once, and frames are stepped to see them fade.
 * Each enemy has 3 health and the player 20, which decides which hits kill.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "FightTestScene.h"
#include "game/gameplay/HitReactionBehaviour.h"
#include "platform/core/Time.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/os/Device.h"

using namespace Game::Scripts;
using Behaviours::EnemyBehaviour;
using Models::PlayerData;

namespace {
class FightFeedbackTest : public FightTest::FightScene {};
} // namespace


// In the expected list 40 is a hit on the player and 25 a kill: player hit, first enemy killed,
// player hit, second enemy killed. The hit on the body and the hit for 0 add nothing.
TEST_F(FightFeedbackTest, APhonePulsesOnEachHitAndKillOnlyWhileVibrationIsOn) {
    struct Case {
        std::optional<Platform::RuntimePlatform> phone;
        bool vibration;
        std::vector<int32_t> expected;
    };
    const std::vector<Case> cases = {
        {Platform::RuntimePlatform::Android, true, {40, 25, 40, 25}},
        {Platform::RuntimePlatform::IPhonePlayer, true, {40, 25, 40, 25}},
        {Platform::RuntimePlatform::Android, false, {}},
        {std::nullopt, true, {}}, // a desktop has no motor
    };
    for (const Case& c : cases) {
        RestartEngine();
        // SetUp appends to this list, so without clearing it enemies[0] would still point into the
        // engine that was just torn down.
        enemies.clear();
        SetUp();
        Platform::Device::SimulatePlatform(c.phone);
        PlayerData::Instance().SetVibration(c.vibration);
        Land();
        player->ApplyDamage(5, {});
        enemies[0]->ApplyDamage(3, {});
        player->ApplyDamage(5, {});
        enemies[0]->ApplyDamage(1, {}); // a body hit again is no second kill
        enemies[1]->ApplyDamage(3, {});
        player->ApplyDamage(0, {});     // no damage, no hit
        EXPECT_EQ(Pulses(), c.expected) << "vibration " << c.vibration << ", phone " << c.phone.has_value();
    }
}

TEST_F(FightFeedbackTest, TheLastKillOfAPlatformSlowsTheGameForItsSpanOfGameTime) {
    Land();
    enemies[0]->ApplyDamage(3, {});
    StepFrames(1);
    EXPECT_FALSE(feedback->InSlowMotion()) << "an enemy still stands";
    EXPECT_FLOAT_EQ(Platform::Time::TimeScale(), 1.0f);

    enemies[1]->ApplyDamage(3, {});
    EXPECT_TRUE(feedback->InSlowMotion());
    EXPECT_FLOAT_EQ(Platform::Time::TimeScale(), feedback->_slowMotionScale);
    double slowGameTime = 0;
    int slowFrames = 0;
    // The cap of 600 frames ends the loop if slow motion never stops. The frame that ends it is
    // not counted inside, so it is added afterwards: 39 frames of 0.3 / 60 = 0.005 s make 0.195 s,
    // and the last one brings it to 0.2 s.
    while (feedback->InSlowMotion() && slowFrames < 600) {
        engine.Step(FrameTime());
        if (feedback->InSlowMotion()) {
            slowGameTime += Platform::Time::DeltaTime();
            ++slowFrames;
        }
    }
    EXPECT_FLOAT_EQ(Platform::Time::TimeScale(), 1.0f) << "back to full speed";
    // 0.2 s of game time at 0.3 is 40 frames of 1/60 s (the frame of the kill ran at full speed).
    EXPECT_NEAR(slowGameTime + Platform::Time::DeltaTime(), feedback->_slowMotionTime, 1e-4);
    EXPECT_NEAR(slowFrames + 1, 40, 1);
}

// The time scale is global and outlives the level object, so the feedback has to restore it when
// it is destroyed halfway.
TEST_F(FightFeedbackTest, ALevelGoneDuringTheSlowMotionLeavesTheGameAtFullSpeed) {
    Land();
    for (EnemyBehaviour* e : enemies) e->ApplyDamage(3, {});
    ASSERT_TRUE(feedback->InSlowMotion());
    Platform::Destroy(&feedback->GetGameObject());
    StepFrames(1);
    EXPECT_FLOAT_EQ(Platform::Time::TimeScale(), 1.0f);
}

TEST_F(FightFeedbackTest, AHitShakesTheShooterCameraBrieflyAndADeadPlayerIsNoLongerShaken) {
    Land();
    player->ApplyDamage(5, {});
    EXPECT_FLOAT_EQ(shooterCam->noise.amplitudeGain, feedback->_hitShake);
    StepFrames(3);
    EXPECT_GT(shooterCam->noise.amplitudeGain, 0.0f);
    EXPECT_LT(shooterCam->noise.amplitudeGain, feedback->_hitShake) << "it dies down";
    StepSeconds(0.3f);
    EXPECT_EQ(shooterCam->noise.amplitudeGain, 0.0f) << "gone within a third of a second";

    player->ApplyDamage(50, {});
    // Lets the shake of the killing hit die out first, so that the zero below speaks for the hit
    // on the dead player alone.
    StepSeconds(0.3f);
    player->ApplyDamage(5, {}); // the enemies go on shooting the dead player
    EXPECT_EQ(shooterCam->noise.amplitudeGain, 0.0f);
}

TEST_F(FightFeedbackTest, AHitFlashesTheEnemyAndPushesItBackAlongTheHitThenBothEnd) {
    EnemyBehaviour* enemy = enemies[0];
    // The body is a child of the enemy, so the push can move what is seen while the enemy's own
    // transform stays put.
    auto* body = engine.GetScene().CreateGameObject("Body", &enemy->GetTransform());
    body->AddComponent<Platform::MeshFilter>();
    auto* renderer = body->AddComponent<Platform::MeshRenderer>();
    const Platform::Color color{0.7f, 0.2f, 0.2f, 1.0f};
    renderer->material.color = color;
    auto* reaction = enemy->GetGameObject().AddComponent<Behaviours::HitReactionBehaviour>();
    reaction->_renderers = {renderer};
    reaction->_parts = {&body->GetTransform()};
    Land();
    const glm::vec3 stand = enemy->GetTransform().Position();
    const glm::vec3 bodyAt = body->GetTransform().Position();

    enemy->ApplyDamage(1, {0, 0, 5}); // a bullet flying along +z, pushed with 5
    EXPECT_TRUE(reaction->IsFlashing());
    EXPECT_NE(renderer->material.color, color);
    EXPECT_GT(renderer->material.color.g, color.g) << "toward white";
    StepFrames(2);
    EXPECT_EQ(enemy->GetTransform().Position(), stand) << "what bullets hit and guns aim at stays";
    const glm::vec3 pushed = body->GetTransform().Position() - bodyAt;
    EXPECT_GT(pushed.z, 0.05f) << "pushed along the hit";
    EXPECT_LE(pushed.z, reaction->_knockDistance + 1e-5f);
    EXPECT_NEAR(pushed.x, 0.0f, 1e-5f);
    EXPECT_NEAR(pushed.y, 0.0f, 1e-5f) << "on the ground";

    StepSeconds(0.3f);
    EXPECT_FALSE(reaction->IsFlashing());
    EXPECT_EQ(renderer->material.color, color) << "its own colour again";
    EXPECT_EQ(body->GetTransform().Position(), bodyAt) << "back where it stood";

    // Two hits in one flash: the colour under it is the enemy's own, not the flashed one.
    enemy->ApplyDamage(1, {5, 0, 0});
    StepFrames(2);
    // The enemy started with 3 health and this is its third hit for 1. It comes two frames after
    // the second, while the flash is still on, so a colour saved now would be the flashed one.
    enemy->ApplyDamage(1, {5, 0, 0}); // the killing hit: the ragdoll takes it, no push
    EXPECT_EQ(enemy->Hp(), 0);
    StepFrames(1);
    EXPECT_EQ(reaction->KnockOffset(), glm::vec3(0.0f)) << "no push laid over a ragdoll";
    StepSeconds(0.3f);
    EXPECT_EQ(renderer->material.color, color);
}
