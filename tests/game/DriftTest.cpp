/*
 * Tests the drift that ends a run: charging a meter by taps, the launch when the countdown ends or
 * the meter is full, the braking slide and the multiplier of the platform where the car rests. The
 * tests step a driving scene frame by frame at sixty frames a second and compare speed, distance
 * and meter with values worked out by hand. Later tests run whole levels and check the hint and
 * the engine sound that follow the drift. The drift component works only after the phase has
 * changed to drifting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "DrivingTestScene.h"
#include "game/flow/SoundController.h"
#include "game/ui/TapTutorial.h"
#include "platform/audio/Mixer.h"
#include "platform/graphics/ParticleSystem.h"

using namespace Game::Scripts;
using Behaviours::CarDriftBehaviour;
using Controllers::Phase;

namespace {

// Collects what the drift announces, so that tests can check how often something was reported as
// well as its value.
class DriftTest : public DrivingTest::DrivingScene {
protected:
    // The base set-up comes first because it builds the scene; the subscriptions follow it.
    void SetUp() override {
        DrivingScene::SetUp();
        CarDriftBehaviour::Stopped.Subscribe([this](int m) { stopped.push_back(m); });
        CarDriftBehaviour::TapAmountChanged.Subscribe([this](float v) { amounts.push_back(v); });
    }
    // Goes through the phase controller as the game does, and the drift must be enabled within
    // that call, before another frame runs.
    void StartDrift() {
        phase->ChangePhase(Phase::Drifting);
        ASSERT_TRUE(drift->Enabled());
    }

    std::vector<int> stopped;
    std::vector<float> amounts;
};

} // namespace

TEST_F(DriftTest, DisabledUntilTheDriftPhaseThenChargesWithSmokeAndSpin) {
    EXPECT_FALSE(drift->Enabled()) << "off while driving";
    Tap();
    EXPECT_EQ(drift->TapAmount(), 0.0f) << "taps while driving do not charge";
    StartDrift();
    EXPECT_TRUE(Active("Car/SmokeRL"));
    EXPECT_TRUE(Active("Car/SmokeRR"));
    const glm::quat wheel0 = Find("Car/WheelRL")->GetTransform().LocalRotation();
    StepFrames(10);
    EXPECT_NE(Find("Car/WheelRL")->GetTransform().LocalRotation(), wheel0) << "rear wheels spin";
    EXPECT_EQ(Find("Car/WheelFL")->GetTransform().LocalRotation(), glm::quat(1, 0, 0, 0)) << "front wheels wait";
    EXPECT_FALSE(drift->Launched());
}

TEST_F(DriftTest, WithoutTapsTheCountdownLaunchesAtLaunchSpeedAndTheCarStopsOnTheLastPlatform) {
    StartDrift();
    // Stops just short of the countdown's end; the launch must then come within ten more frames.
    StepSeconds(1.9f);
    EXPECT_FALSE(drift->Launched());
    ASSERT_TRUE(FramesUntil([&] { return drift->Launched(); }, 10));
    // The first movement step runs inside the launch: one frame of braking already.
    EXPECT_NEAR(drift->DriftSpeed(), 30.0f - 10.0f / 60.0f, 1e-3f);
    EXPECT_TRUE(Active("Car/Wind"));
    EXPECT_TRUE(Active("Car/SmokeRL"));
    StepSeconds(0.55f);
    EXPECT_FALSE(Active("Car/SmokeRL")) << "smoke hides 0.5 s after the launch";
    EXPECT_FALSE(car->_exhaustParticles->IsPlaying());

    // 30 units/s braking at 10: about 3 s and a little under 45 units.
    int frames = 33;
    // The counter starts at 33 because the 0.55 s stepped since the launch are 33 frames. The
    // condition adds one each time it is checked.
    ASSERT_TRUE(FramesUntil([&] { ++frames; return !stopped.empty(); }, 60 * 5));
    EXPECT_NEAR(frames / 60.0f, 3.0f, 2.0f / 60.0f);
    // Braking from 30 at 10 lasts 30 / 10 = 3 s and covers 30 x 30 / (2 x 10) = 45 units. Stepping
    // by frames comes out slightly below that.
    EXPECT_LT(drift->DriftDistance(), 45.0f);
    EXPECT_GT(drift->DriftDistance(), 44.0f);
    EXPECT_EQ(stopped, std::vector<int>{5});
    EXPECT_FALSE(drift->Enabled());
    EXPECT_FALSE(Active("Car/Wind")) << "hidden once slow";
    StepSeconds(1);
    EXPECT_EQ(stopped.size(), 1u) << "stops once";
}

TEST_F(DriftTest, TheLastPlatformTouchedSetsTheMultiplier) {
    // Launch speed -> where the car comes to rest on the drift path starting at z = 150.
    struct Case {
        float launchSpeed;
        int multiplier;
    };
    // The slide covers roughly the speed squared over 20. From z = 150 the car therefore rests
    // near 151.3 for 5, 176.5 for 23, 187.8 for 27.5 and 195 for 30.
    for (const Case c : {Case{5, 1}, Case{23, 2}, Case{27.5f, 3}, Case{30, 5}}) {
        SCOPED_TRACE(c.launchSpeed);
        Load();
        stopped.clear();
        // Subscribed again because loading the scene anew drops the earlier subscriptions; the
        // list must hold one entry per case.
        CarDriftBehaviour::Stopped.Subscribe([this](int m) { stopped.push_back(m); });
        drift->_launchSpeed = c.launchSpeed;
        // A short countdown and no taps give a launch at exactly the speed of the case.
        drift->_countdownInSeconds = 0.1f;
        StartDrift();
        ASSERT_TRUE(FramesUntil([&] { return !stopped.empty(); }, 60 * 6));
        EXPECT_EQ(stopped, std::vector<int>{c.multiplier}) << "rested at z = " << CarZ();
    }
}

TEST_F(DriftTest, AFullMeterLaunchesAtTwiceTheSpeedInTheNextFrame) {
    StartDrift();
    int taps = 0;
    // A tap adds 0.15 and takes two frames, which drain 0.01 each. Seven taps end a little above
    // 0.9 and the eighth passes 1. The limit of 20 ends the loop should the meter never fill.
    while (drift->TapAmount() < 1.0f && taps < 20) {
        Tap();
        ++taps;
        if (drift->TapAmount() >= 1.0f) break;
        ASSERT_FALSE(drift->Launched());
    }
    EXPECT_EQ(taps, 8) << "seven taps (1.05) lose to the drain over their fourteen frames";
    EXPECT_FALSE(drift->Launched()) << "the tap came after this frame's drift step";
    StepFrames(1);
    ASSERT_TRUE(drift->Launched());
    EXPECT_NEAR(drift->DriftSpeed(), 60.0f - 10.0f / 60.0f, 1e-3f);
    // Taps after the launch are not received.
    const float before = drift->TapAmount();
    Tap();
    // A tap that was received would have raised the meter by 0.15; the fall shows that just the
    // drain is at work.
    EXPECT_LT(drift->TapAmount(), before);
}

TEST_F(DriftTest, TheMeterDrainsAndFourTapsASecondHoldIt) {
    StartDrift();
    // A long countdown keeps the launch out of the way while the meter is watched.
    drift->_countdownInSeconds = 100.0f;
    Tap();
    const float peak = drift->TapAmount();
    EXPECT_NEAR(peak, CarDriftBehaviour::TapCharge, 1e-4f) << "the frame's drain ran before the tap";
    // One tap every 15 frames (four a second) against 0.6 per second of drain.
    for (int round = 0; round < 6; ++round) {
        // Thirteen frames and the two of the tap make fifteen. They drain 15 x 0.01 = 0.15, just
        // what one tap adds, so the peak repeats.
        StepFrames(13);
        Tap();
        EXPECT_NEAR(drift->TapAmount(), peak, 1e-3f) << "round " << round;
    }
    // Left alone it empties and keeps reporting 0 every frame.
    StepSeconds(1.0f);
    // One second drains up to 0.6, more than the 0.15 left, so the meter must stop at exactly 0
    // and not go below.
    EXPECT_EQ(drift->TapAmount(), 0.0f);
    amounts.clear();
    StepFrames(5);
    EXPECT_EQ(amounts, std::vector<float>(5, 0.0f));
}

TEST_F(DriftTest, AQuickTapperFillsTheMeterBeforeTheCountdownEndsAndAnEasyOneDoesNot) {
    struct Case {
        int framesPerTap; // at 60 frames a second
        bool fills;
    };
    // 15 and 12 taps a second (the autoplayer taps 15), 7.5, then 5, 4 and 3.
    for (const Case c : {Case{4, true}, Case{5, true}, Case{8, true}, Case{12, false}, Case{15, false}, Case{20, false}}) {
        SCOPED_TRACE(c.framesPerTap);
        Load();
        drift->_countdownInSeconds = 3.0f; // the levels' countdown
        StartDrift();
        float highest = 0.0f;
        while (!drift->Launched()) {
            Tap();
            highest = std::max(highest, drift->TapAmount());
            // The tap itself uses two frames, so the rest of the interval is framesPerTap - 2. It
            // is skipped after a launch so that the speed is read before much braking.
            if (!drift->Launched()) StepFrames(c.framesPerTap - 2);
        }
        EXPECT_EQ(highest >= 1.0f, c.fills) << "highest " << highest;
        // The factor 1.9 leaves room for the braking in the first frames: about 59.7 against a
        // limit of 57, while a plain launch stays at 30 or less.
        EXPECT_EQ(drift->DriftSpeed() > 1.9f * drift->_launchSpeed, c.fills) << "a full meter launches at twice the speed";
    }
}

TEST_F(DriftTest, TheCountdownIsReportedEveryFrameUntilTheLaunch) {
    std::vector<float> left;
    // Subscribed before the drift starts, so the report of the first frame is caught.
    CarDriftBehaviour::CountdownChanged.Subscribe([&](float s) { left.push_back(s); });
    const float start = drift->_countdownInSeconds;
    StartDrift();
    StepFrames(1);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NEAR(left[0], start - 1.0f / 60.0f, 1e-4f);
    ASSERT_TRUE(FramesUntil([&] { return drift->Launched(); }, 200));
    EXPECT_EQ(left.back(), 0.0f) << "the launch ends the count";
    for (size_t i = 1; i < left.size(); ++i) EXPECT_LE(left[i], left[i - 1]);
    const size_t atLaunch = left.size();
    StepFrames(10);
    EXPECT_EQ(left.size(), atLaunch) << "nothing is counted during the slide";
}

TEST_F(DriftTest, TheBodyLeansWithTheMeterAndRelaxesAfterTheLaunch) {
    StartDrift();
    drift->_countdownInSeconds = 100.0f;
    for (int i = 0; i < 4; ++i) Tap();
    // Euler angles read from 0 to 360, so a small negative roll appears just under 360. Below
    // 359.5 means the body leans by more than half a degree.
    const float roll = Find("Car/Body")->GetTransform().LocalEulerAngles().z;
    EXPECT_GT(roll, 180.0f) << "a negative roll";
    EXPECT_LT(roll, 359.5f) << "it moves toward -5 x the meter by 3 x dt per update";
    // The countdown is read while it runs, so setting it to 0 forces the launch in the next frame.
    drift->_countdownInSeconds = 0.0f;
    StepFrames(1);
    ASSERT_TRUE(drift->Launched());
    StepSeconds(2.5f);
    const float relaxed = Find("Car/Body")->GetTransform().LocalEulerAngles().z;
    // Upright may read as slightly above 0 or slightly below 360, so both sides are accepted.
    EXPECT_TRUE(relaxed < 0.1f || relaxed > 359.9f) << relaxed;
}

TEST_F(DriftTest, AWholeRunFromStartToScorePlatformWinsWithItsMultiplier) {
    std::vector<std::pair<bool, int>> completed;
    Behaviours::LevelBehaviour::Completed.Subscribe([&](bool s, int m) { completed.emplace_back(s, m); });
    levelBehaviour->Initialize(nullptr);
    Press();
    // The position is part of the condition because the car also has zero speed before it sets
    // off.
    ASSERT_TRUE(FramesUntil([&] { return CarZ() > 80.0f && car->MoveSpeed() == 0.0f; }));
    Release();
    Press();
    ASSERT_TRUE(FramesUntil([&] { return !completed.empty(); }, 60 * 20));
    // An uncharged launch at 30 rests on the platform with multiplier 5, the same end as in the
    // table of launch speeds.
    EXPECT_EQ(completed, (std::vector<std::pair<bool, int>>{{true, 5}}));
    EXPECT_EQ(stopped, std::vector<int>{5});
}

TEST_F(DriftTest, ARunThatFallsShortLosesWithMultiplierOne) {
    std::vector<std::pair<bool, int>> completed;
    Behaviours::LevelBehaviour::Completed.Subscribe([&](bool s, int m) { completed.emplace_back(s, m); });
    levelBehaviour->Initialize(nullptr);
    Press();
    // Letting go at speed 8 leaves the car too slow for the ramp, and the level completes as lost
    // with multiplier 1.
    ASSERT_TRUE(FramesUntil([&] { return car->MoveSpeed() >= 8.0f; }));
    Release(); // coasting below top speed into the ramp end
    ASSERT_TRUE(FramesUntil([&] { return !completed.empty(); }, 60 * 30));
    EXPECT_EQ(completed, (std::vector<std::pair<bool, int>>{{false, 1}}));
}

TEST_F(DriftTest, TheChargeHintShowsWhileTapsChargeAndGoesAtTheLaunch) {
    auto* hint = AddTutorial<Tutorials::TapTutorial>(Tutorials::TutorialType::Tap);
    Platform::GameObject* hintObject = &hint->GetGameObject();
    StepFrames(1);

    // Nobody taps: the hint stays while the countdown runs and goes with the launch.
    StartDrift();
    StepSeconds(1.0f);
    EXPECT_TRUE(hintObject->ActiveSelf());
    EXPECT_EQ(hint->Text->text, "Tap repeatedly to Charge!");
    ASSERT_TRUE(FramesUntil([&] { return drift->Launched(); }, 180));
    StepFrames(2);
    EXPECT_FALSE(hintObject->ActiveSelf()) << "taps charge nothing during the slide";
    EXPECT_EQ(Controllers::TutorialController::Instance()->ActiveTutorial(), nullptr);
    // The key records that the gesture was learned. Running out of time without a tap must not
    // write it.
    EXPECT_FALSE(Platform::Preferences::HasKey(Controllers::PhaseController::DriftingTutorialKey))
        << "not learned: the next drift shows it again";

    // A tap while it charges is the gesture learned.
    Load();
    // The reload replaces the scene, so the hint has to be created again and the old pointers are
    // given new values.
    hint = AddTutorial<Tutorials::TapTutorial>(Tutorials::TutorialType::Tap);
    hintObject = &hint->GetGameObject();
    StepFrames(1);
    StartDrift();
    StepFrames(10);
    Tap();
    StepFrames(2);
    EXPECT_FALSE(hintObject->ActiveSelf());
    EXPECT_FALSE(drift->Launched());
    EXPECT_TRUE(Platform::Preferences::HasKey(Controllers::PhaseController::DriftingTutorialKey));
}

TEST_F(DriftTest, TheEngineHumFollowsTheSlideAfterTheLaunch) {
    Platform::Audio::Mixer mixer;
    // The mixer is local to this test, so the audio system has to let go of it before the test
    // returns; the last line does that.
    Platform::Audio::Audio::Use(&mixer);
    auto* sound = engine.GetScene().CreateGameObject("Sound")->AddComponent<Controllers::SoundController>();
    // Thirty-one frames are just over half a second, enough for one search to have taken place.
    StepFrames(31); // it looks for the car every half second
    StartDrift();
    StepFrames(30);
    const float charging = sound->HumPitch();
    ASSERT_GT(charging, 0.0f) << "the car hums";
    ASSERT_TRUE(FramesUntil([&] { return drift->Launched(); }, 180));
    StepFrames(2);
    const float launched = sound->HumPitch();
    EXPECT_GT(launched, charging + 0.5f) << "the fast slide sounds fast";
    // Braking on the drift path, the hum falls with the speed.
    StepSeconds(1.5f);
    EXPECT_LT(sound->HumPitch(), launched);
    // After about 1.5 s of braking the car still slides at roughly 15, so the pitch lies between
    // the launch and the charging hum.
    EXPECT_GT(sound->HumPitch(), charging);
    Platform::Audio::Audio::Use(nullptr);
}
