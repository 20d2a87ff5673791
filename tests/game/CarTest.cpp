/*
 * Drives the car through a test scene and follows it from state to state: accelerating while
 * pressed, coasting when released, then taking off or falling at the end of a ramp depending on
 * its speed. Further tests cover braking on the landing platform, the handover to the drift and
 * the stop at a finish line. Input comes from Press and Release, and tests step frames until a
 * state is reached before they check values. The car, phase and drift objects come from the shared
 * driving fixture.
 */
#include <gtest/gtest.h>

#include "DrivingTestScene.h"
#include "game/flow/FinishLineBehaviour.h"
#include "game/gameplay/HatchBehaviour.h"
#include "platform/graphics/ParticleSystem.h"
#include "platform/graphics/VirtualCamera.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Rigidbody.h"

using namespace Game::Scripts;
using Behaviours::CarBehaviour;
using Controllers::Phase;

namespace {

class CarTest : public DrivingTest::DrivingScene {};

} // namespace

TEST_F(CarTest, WithoutInputTheCarNeverMoves) {
    const glm::vec3 start = car->GetTransform().Position();
    StepSeconds(3);
    // The comparisons are exact on purpose: without input not even a tiny drift in speed or
    // position is acceptable.
    EXPECT_EQ(car->MoveSpeed(), 0.0f);
    EXPECT_EQ(car->GetTransform().Position(), start);
    EXPECT_FALSE(car->IsMoving());
}

TEST_F(CarTest, HoldingAcceleratesToTopSpeedAndReleasingKeepsTheSpeed) {
    Press();
    EXPECT_TRUE(car->IsPressed());
    EXPECT_TRUE(car->_exhaustParticles->IsPlaying());
    StepSeconds(0.5f);
    const float half = car->MoveSpeed();
    // Half a second is 30 frames, and the expected value counts one more: 15 * 31 / 60 = 7.75. The
    // tolerance of 0.3 is just above one frame's gain of 0.25, so being one frame off still
    // passes. The float on the left keeps this from being an integer division.
    EXPECT_NEAR(half, 15.0f * 31 / 60, 0.3f) << "15 units/s² from rest";
    EXPECT_GT(CarZ(), 0.0f);
    EXPECT_FALSE(car->IsThresholdSpeed());

    StepSeconds(0.6f);
    EXPECT_GE(car->MoveSpeed(), car->maxMovespeed);
    // A frame adds 15 / 60 = 0.25, and adding ends once the top speed is reached, so the last
    // frame can overshoot by no more than that. The 1e-4 absorbs float rounding.
    EXPECT_LT(car->MoveSpeed(), car->maxMovespeed + 15.0f / 60 + 1e-4f) << "overshoots by one step at most";
    EXPECT_TRUE(car->IsThresholdSpeed());
    EXPECT_TRUE(Active("Car/Wind")) << "the wind shows at top speed";

    // Released: coasts at the same speed, the exhaust stops, the car keeps moving.
    Release();
    const float coast = car->MoveSpeed();
    const float z = CarZ();
    StepSeconds(0.5f);
    EXPECT_EQ(car->MoveSpeed(), coast);
    EXPECT_TRUE(car->IsMoving());
    EXPECT_FALSE(car->_exhaustParticles->IsPlaying());
    EXPECT_NEAR(CarZ() - z, coast * 0.5f, 0.05f);
}

TEST_F(CarTest, ReleasingMidwayKeepsThatSpeedUntilTheNextTrigger) {
    Press();
    ASSERT_TRUE(StepFramesUntil([&] { return car->MoveSpeed() >= 10.0f; }));
    Release();
    const float speed = car->MoveSpeed();
    // Lets the car cover some distance after the release; the speed must then be exactly the same,
    // which rules out both drag and further acceleration.
    ASSERT_TRUE(StepFramesUntil([&] { return CarZ() > 35.0f; }));
    EXPECT_EQ(car->MoveSpeed(), speed);
}

TEST_F(CarTest, ARampEndReachedTooSlowDropsTheCarAndTheFloorWrecksIt) {
    int fallen = 0;
    CarBehaviour::CarFallen.Subscribe([&] { ++fallen; });
    // Set by hand so that the two camera targets can be told apart later: the wreck clears
    // `follow` and must leave this one alone.
    phase->_followerCam->lookAt = &car->GetTransform();
    Press();
    // Letting go at 8, below the top speed, is what turns the ramp end into a fall instead of a
    // takeoff.
    ASSERT_TRUE(StepFramesUntil([&] { return car->MoveSpeed() >= 8.0f; }));
    Release();
    ASSERT_TRUE(StepFramesUntil([&] { return car->IsFallen(); }));
    EXPECT_FALSE(car->IsTakeoff());
    EXPECT_LT(car->MoveSpeed(), car->maxMovespeed);

    // Falling from rest at 2 units/s², stepped per frame: the frame of the ramp contact and 60
    // more give -2 * dt² * (1 + 2 + ... + 61), about -1 after one second.
    StepSeconds(1.0f);
    // The sum 1 + 2 + ... + 61 is 61 * 62 / 2, and that half cancels the factor 2, which leaves 61
    // * 62 / 3600, about 1.05.
    EXPECT_NEAR(car->OffsetDead().y, -61.0f * 62.0f / 3600.0f, 1e-3f);
    EXPECT_EQ(fallen, 0);

    ASSERT_TRUE(StepFramesUntil([&] { return car->IsCrashed(); }, 60 * 5));
    EXPECT_EQ(fallen, 1);
    EXPECT_FALSE(car->GetComponent<Platform::Rigidbody>()->isKinematic) << "physics takes over";
    EXPECT_FALSE(phase->_followerCam->follow) << "the camera stays where it is";
    EXPECT_TRUE(phase->_followerCam->lookAt) << "and keeps the wreck in view";
    const glm::vec3 at = car->GetTransform().Position();
    StepSeconds(0.5f);
    EXPECT_EQ(fallen, 1) << "wrecked once";
    EXPECT_NE(car->GetTransform().Position(), at) << "the body moves under physics";
    StepSeconds(2.0f);
    EXPECT_GT(car->GetTransform().Position().y, -5.0f) << "the wreck rests on the floor (top at -3.5), not below it";
}

TEST_F(CarTest, AJumpAtTopSpeedLandsBrakesAndStopsOnThePlatform) {
    int fallen = 0;
    CarBehaviour::CarFallen.Subscribe([&] { ++fallen; });
    Press();
    ASSERT_TRUE(StepFramesUntil([&] { return car->IsTakeoff(); }));
    EXPECT_FALSE(car->IsFallen());
    // Airborne: +1 unit/s per second; a press only plays the exhaust.
    const float s0 = car->MoveSpeed();
    StepSeconds(1.0f);
    // One frame contributes 1 / 60, about 0.017, so a tolerance of 0.02 forgives a single frame
    // more or less.
    EXPECT_NEAR(car->MoveSpeed() - s0, 1.0f, 0.02f);
    EXPECT_FALSE(car->IsFallen());

    // IsMoving turns false when the braking starts, not when the car stands still. The takeoff
    // flag is therefore still set here, and the speed needs the further wait below.
    ASSERT_TRUE(StepFramesUntil([&] { return !car->IsMoving(); })) << "the landing zone brakes";
    EXPECT_TRUE(car->IsTakeoff());
    EXPECT_FALSE(car->IsThresholdSpeed());
    EXPECT_FALSE(Active("Car/Wind"));
    ASSERT_TRUE(phase->CurrentPlatform);
    EXPECT_EQ(phase->CurrentPlatform->GetGameObject().Name(), "PlatformLanding");
    EXPECT_GT(phase->_followerCam->noise.amplitudeGain, 1.9f) << "landing shake";

    // Waits for exactly zero. Braking has to clamp at zero; if it stepped over, the speed would
    // never equal it and the wait would run out after 120 frames.
    ASSERT_TRUE(StepFramesUntil([&] { return car->MoveSpeed() == 0.0f; }, 120));
    EXPECT_GE(car->MoveSpeed(), 0.0f) << "no negative remainder";
    // The stop is handled by the frame after the speed reaches zero, so the flag is checked one
    // frame later.
    StepFrames(1);
    EXPECT_FALSE(car->IsTakeoff()) << "the stop is handled once";
    EXPECT_EQ(phase->_followerCam->noise.amplitudeGain, 0.0f) << "the shake has decayed";
    const float z = CarZ();
    StepSeconds(1.0f);
    EXPECT_EQ(CarZ(), z) << "it stays put, never creeps backwards";
    EXPECT_EQ(fallen, 0);
}

TEST_F(CarTest, TheDriftTriggerTurnsTheCarAndHandsOverToTheDrift) {
    Press();
    // The speed is zero at the start as well, so the position is needed to mean the stop on the
    // platform.
    ASSERT_TRUE(StepFramesUntil([&] { return CarZ() > 80.0f && car->MoveSpeed() == 0.0f; })) << "stopped on the platform";
    // The press from the beginning is still held and has to end before a new one can begin.
    Release();
    Press(); // nobody to fight there: a new press drives on
    ASSERT_TRUE(StepFramesUntil([&] { return CarZ() >= 149.0f && !car->IsMoving(); }));
    EXPECT_TRUE(car->Enabled()) << "still turning";
    // Turning takes time: the car is still enabled when it stops at the trigger, and the drift
    // takes over only once the turn is done.
    StepSeconds(0.6f);
    EXPECT_EQ(phase->GamePhase, Phase::Drifting);
    EXPECT_FALSE(car->Enabled());
    EXPECT_TRUE(drift->Enabled());
    // The car no longer listens: a new press does not drive it on.
    const float z = CarZ();
    Release();
    Press();
    EXPECT_FALSE(car->IsMoving());
    EXPECT_EQ(CarZ(), z);
}

TEST_F(CarTest, HatchOpensAndClosesInHalfASecond) {
    auto* hatch = Find("Car/Hatch")->GetComponent<Behaviours::HatchBehaviour>();
    car->ToggleHatch(true);
    StepSeconds(0.25f);
    const glm::vec3 mid = hatch->GetTransform().LocalEulerAngles();
    // The open pose is -90 degrees about x, which reads back as 270. A value above 271 means the
    // hatch has left its closed angle of 0 but is not fully open.
    EXPECT_GT(mid.x, 270.0f + 1.0f);
    StepSeconds(0.3f);
    // The dot product of two unit quaternions is 1 when they describe the same rotation.
    EXPECT_NEAR(glm::dot(hatch->GetTransform().LocalRotation(), Platform::QuaternionFromEuler({-90, 0, 0})), 1.0f, 1e-4f);
    car->ToggleHatch(false);
    StepSeconds(0.6f);
    // A quaternion and its negative are the same rotation, so the sign is dropped. The glm
    // constructor takes w first, which makes this the identity.
    EXPECT_NEAR(std::abs(glm::dot(hatch->GetTransform().LocalRotation(), glm::quat(1, 0, 0, 0))), 1.0f, 1e-4f);
}

TEST_F(CarTest, FinishLineStopsTheCarOnceAndIgnoresOtherObjects) {
    // Built in code: a finish line across the track at z = 20.
    auto* line = engine.GetScene().CreateGameObject("Finish");
    auto* box = line->AddComponent<Platform::BoxCollider>();
    // As a trigger the box reports what enters it and does not block the car.
    box->isTrigger = true;
    box->size = {8, 4, 1};
    line->GetTransform().SetPosition({0, 0, 20});
    line->AddComponent<Behaviours::FinishLineBehaviour>();
    int passed = 0;
    Behaviours::FinishLineBehaviour::PlayerPassed.Subscribe([&] { ++passed; });

    // Something else crossing it is ignored.
    auto* crate = engine.GetScene().CreateGameObject("Crate");
    // Kinematic, so that it stays in the line and does not fall through it.
    crate->AddComponent<Platform::Rigidbody>()->isKinematic = true;
    crate->AddComponent<Platform::BoxCollider>();
    crate->GetTransform().SetPosition({0, 0, 20});
    StepFrames(3);
    EXPECT_EQ(passed, 0);
    EXPECT_TRUE(box->Enabled());
    Platform::Destroy(crate);

    Press();
    ASSERT_TRUE(StepFramesUntil([&] { return passed > 0; }));
    EXPECT_FALSE(car->DrivingEnabled());
    EXPECT_FALSE(car->_exhaustParticles->IsPlaying());
    // The line switches its collider off when the car passes, and the count is still 1 a second
    // later.
    EXPECT_FALSE(box->Enabled());
    const float z = CarZ();
    StepSeconds(1);
    EXPECT_EQ(CarZ(), z) << "a stopped car no longer advances";
    EXPECT_EQ(passed, 1);
}
