/*
 * Checks when and in what order a level announces its start, its win or loss and its confetti. The
 * fixture writes the events as strings into one list, so a single comparison proves both their
 * order and that nothing else was raised. A test builds a level, initializes it, triggers an
 * outcome on the level or through the static car events, and then steps frames, because completion
 * is delivered by a scheduled action after the call. Frames count as a sixtieth of a second, and
 * the frame counts are chosen to fall on either side of a delay.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/flow/ConfettiBehaviour.h"
#include "game/flow/FastShooterLevelBehaviour.h"
#include "game/flow/LevelBehaviour.h"
#include "game/gameplay/CarBehaviour.h"
#include "game/gameplay/CarDriftBehaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/graphics/ParticleSystem.h"
#include "platform/graphics/RenderSettings.h"
#include "support/EngineTest.h"

using namespace Game::Scripts::Behaviours;

namespace {

class LevelBehaviourTest : public TestSupport::EngineTest {
protected:
    // LaunchBegin is left out on purpose of these subscriptions: the one test that compares it
    // subscribes itself, so the other lists hold no "confetti" entry.
    void SetUp() override {
        LevelBehaviour::Started.Subscribe([this] { events.push_back("started"); });
        LevelBehaviour::Completed.Subscribe([this](bool success, int multiplier) {
            events.push_back(std::string(success ? "won x" : "lost x") + std::to_string(multiplier));
        });
        ConfettiBehaviour::LaunchEnd.Subscribe([this] { events.push_back("confetti end"); });
    }
    // Moves the list out and leaves it empty, so each comparison sees only what was raised since
    // the previous Take. Calling it without using the result discards earlier events.
    std::vector<std::string> Take() { return std::exchange(events, {}); }
    // The material gets a name so that a test can recognise it again in the render settings after
    // Initialize.
    template <class T>
    T* MakeLevel() {
        auto* level = engine.GetScene().CreateGameObject("Level")->AddComponent<T>();
        level->_skybox.name = "Dusk";
        level->_skybox.shader = Platform::MaterialShader::SkyGradient;
        return level;
    }
    // Builds one batch with one particle system per delay and appends the systems in the same
    // order, so systems[i] belongs to delays[i].
    ConfettiBehaviour* MakeLauncher(std::vector<float> delays, float after, std::vector<Platform::ParticleSystem*>& systems) {
        auto* go = engine.GetScene().CreateGameObject("Confetti");
        auto* launcher = go->AddComponent<ConfettiBehaviour>();
        for (float delay : delays) {
            ConfettiBatch batch;
            batch.Delay = delay;
            auto* ps = engine.GetScene().CreateGameObject("Burst", &go->GetTransform())->AddComponent<Platform::ParticleSystem>();
            // Neither waking nor an earlier start may set the system going, so a later IsPlaying
            // can only come from the launch.
            ps->main.playOnAwake = false;
            ps->Stop();
            systems.push_back(ps);
            batch.Confettis.push_back(ps);
            launcher->_batches.push_back(batch);
        }
        launcher->_delayAfterSequence = after;
        return launcher;
    }

    std::vector<std::string> events;
};

} // namespace

TEST_F(LevelBehaviourTest, InitializeRaisesStartedConfiguresThenCallsBack) {
    auto* level = MakeLevel<LevelBehaviour>();
    level->Initialize([this] {
        // The callback reads the skybox that is active at that moment, which proves the sky was
        // set before the callback ran.
        events.push_back("initialized sky " + Platform::RenderSettings::Skybox().name);
    });
    EXPECT_EQ(Take(), (std::vector<std::string>{"started", "initialized sky Dusk"}));
    level->Initialize(nullptr); // a missing callback is skipped
    EXPECT_EQ(Take(), (std::vector<std::string>{"started"}));
}

TEST_F(LevelBehaviourTest, CompleteRaisesFromTheScheduledActionOnRealTime) {
    auto* level = MakeLevel<LevelBehaviour>();
    level->Complete(false, 1, 0.0f);
    EXPECT_TRUE(Take().empty()) << "never inside Complete itself";
    // A delay of zero still waits for the next frame.
    StepFrames(1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"lost x1"}));

    // Game time stands still: the delay runs on real time anyway, and the values are captured.
    Platform::Time::SetTimeScale(0.0f);
    // The multiplier 7 differs from the 1 above, so a leftover of the first completion could not
    // pass for this one. One second is 60 frames: 55 are too few, 65 are enough.
    level->Complete(false, 7, 1.0f);
    StepFrames(55);
    EXPECT_TRUE(Take().empty());
    StepFrames(10);
    EXPECT_EQ(Take(), (std::vector<std::string>{"lost x7"}));
    Platform::Time::SetTimeScale(1.0f);
}

TEST_F(LevelBehaviourTest, AVictoryLaunchesTheConfettiBeforeCompleted) {
    std::vector<Platform::ParticleSystem*> systems;
    ConfettiBehaviour::LaunchBegin.Subscribe([this] { events.push_back("confetti"); });
    // With no delay before the batch and none after it, the whole sequence runs inside Complete,
    // so both confetti events are there before any frame is stepped.
    MakeLauncher({0.0f}, 0.0f, systems);
    auto* level = MakeLevel<LevelBehaviour>();
    level->Complete(true, 3, 0.0f);
    EXPECT_EQ(Take(), (std::vector<std::string>{"confetti", "confetti end"}));
    EXPECT_TRUE(systems[0]->IsPlaying());
    StepFrames(1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"won x3"}));
}

TEST_F(LevelBehaviourTest, FastShooterLevelTurnsEachOutcomeIntoItsCompletion) {
    // The outcomes are lambdas without captures, which convert to plain function pointers; the
    // level is therefore passed in as an argument.
    struct Case {
        const char* name;
        void (*outcome)(FastShooterLevelBehaviour&);
        const char* completed;
        const char* reason; // why it was lost, as the game-over panel says it
    };
    const Case cases[] = {
        {"player died", [](FastShooterLevelBehaviour& l) { l.OnPlayerDied(); }, "lost x0", "You were shot"},
        {"car fell", [](FastShooterLevelBehaviour&) { CarBehaviour::CarFallen.Raise(); }, "lost x1", "You fell"},
        {"stopped on x5", [](FastShooterLevelBehaviour&) { CarDriftBehaviour::Stopped.Raise(5); }, "won x5", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* level = MakeLevel<FastShooterLevelBehaviour>();
        level->Initialize(nullptr);
        // Drops the "started" entry so that the comparison below holds the completion alone.
        Take();
        EXPECT_TRUE(level->IsSubscribed());
        c.outcome(*level);
        StepFrames(1);
        EXPECT_EQ(Take(), std::vector<std::string>{c.completed});
        EXPECT_EQ(level->FailureReason(), c.reason);
        // The first outcome ends the subscription, before the level is destroyed.
        EXPECT_FALSE(level->IsSubscribed());
        Platform::Destroy(&level->GetGameObject());
        StepFrames(1);
    }
}

TEST_F(LevelBehaviourTest, OnlyTheFirstOutcomeCounts) {
    auto* level = MakeLevel<FastShooterLevelBehaviour>();
    level->Initialize(nullptr);
    Take();
    // All four outcomes arrive before a frame is stepped, while the first completion is still
    // pending. The fall comes first, so "lost x1" must win over "lost x0" from the death and "won
    // x5" from the stop.
    CarBehaviour::CarFallen.Raise();
    level->OnPlayerDied();
    CarDriftBehaviour::Stopped.Raise(5);
    CarBehaviour::CarFallen.Raise();
    // One frame more than a completion needs, so a second one would show up in the list.
    StepFrames(2);
    EXPECT_EQ(Take(), (std::vector<std::string>{"lost x1"}));
}

TEST_F(LevelBehaviourTest, ADisabledOrDestroyedLevelHearsNoOutcome) {
    auto* level = MakeLevel<FastShooterLevelBehaviour>();
    level->Initialize(nullptr);
    // Disabling alone must end the subscription; this level stays in the scene for the rest of the
    // test.
    level->SetEnabled(false);
    EXPECT_FALSE(level->IsSubscribed());
    CarBehaviour::CarFallen.Raise();
    StepFrames(1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"started"}));

    // The second half repeats the check with a level that is destroyed while still enabled and
    // subscribed.
    auto* other = MakeLevel<FastShooterLevelBehaviour>();
    other->Initialize(nullptr);
    Take();
    Platform::Destroy(&other->GetGameObject());
    StepFrames(1);
    CarDriftBehaviour::Stopped.Raise(2);
    StepFrames(1);
    EXPECT_TRUE(Take().empty());
    // Counts the handlers of both levels, so neither the disabled nor the destroyed one may have
    // left one behind.
    EXPECT_EQ(CarBehaviour::CarFallen.Count(), 0u);
    EXPECT_EQ(CarDriftBehaviour::Stopped.Count(), 0u);
}

TEST_F(LevelBehaviourTest, ConfettiBatchesKeepTheirDelaysAndRestartOnANewLaunch) {
    EXPECT_FALSE(ConfettiBehaviour::SceneHasConfetti());
    ConfettiBehaviour::Launch(); // nobody listening: nothing happens
    std::vector<Platform::ParticleSystem*> ps;
    // At 60 frames a second a frame lasts about 0.0167 s. The 0.01 s delay is shorter than that,
    // 0.02 s needs two frames, and 0.5 s needs thirty.
    auto* launcher = MakeLauncher({0.0f, 0.01f, 0.02f, 0.5f}, 0.25f, ps);
    EXPECT_TRUE(ConfettiBehaviour::SceneHasConfetti());
    Take();

    ConfettiBehaviour::Launch();
    EXPECT_TRUE(ps[0]->IsPlaying());
    EXPECT_TRUE(ps[1]->IsPlaying()) << "a 0.01 s delay is skipped without a frame break";
    EXPECT_FALSE(ps[2]->IsPlaying());
    StepFrames(1);
    EXPECT_FALSE(ps[2]->IsPlaying()) << "one frame is less than 0.02 s";
    StepFrames(1);
    EXPECT_TRUE(ps[2]->IsPlaying());
    EXPECT_FALSE(ps[3]->IsPlaying());

    // Restart in the middle: the sequence begins again from the first batch.
    ps[0]->Stop();
    ps[1]->Stop();
    ConfettiBehaviour::Launch();
    EXPECT_TRUE(ps[0]->IsPlaying());
    EXPECT_TRUE(ps[1]->IsPlaying());
    // Counted from the restart, the third batch comes after 2 frames and the fourth about 30
    // later, so 20 frames are too few and 32 are enough.
    StepFrames(20);
    EXPECT_FALSE(ps[3]->IsPlaying()) << "the 0.5 s wait restarted with the sequence";
    StepFrames(12);
    EXPECT_TRUE(ps[3]->IsPlaying());
    EXPECT_TRUE(Take().empty());
    // The closing 0.25 s are 15 frames, which puts the end near frame 47 after the restart:
    // nothing yet at 45, but raised by 48.
    StepFrames(13);
    EXPECT_TRUE(Take().empty());
    StepFrames(3);
    EXPECT_EQ(Take(), (std::vector<std::string>{"confetti end"})) << "0.25 s after the last batch";
    StepFrames(60);
    EXPECT_TRUE(Take().empty()) << "the stopped first run never ends";

    // A disabled launcher no longer counts as confetti in the scene, although its object still
    // exists.
    launcher->SetEnabled(false);
    EXPECT_FALSE(ConfettiBehaviour::SceneHasConfetti());
}
