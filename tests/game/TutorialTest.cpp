/*
 * Runs the hand tutorials in a small live scene and checks when each one starts, ends and calls
 * its completion. The fixture registers four tutorials with one controller; a test starts one by
 * Play, by a level start or by a phase change, then feeds simulated presses a frame at a time. A
 * tutorial ends during a frame step, not inside the call or input that ends it, so the checks come
 * after StepFrames. The phase tests also follow the preference keys that keep a finished tutorial
 * from playing again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/flow/FastShooterLevelBehaviour.h"
#include "game/gameplay/InputController.h"
#include "game/gameplay/PhaseController.h"
#include "game/ui/DragTutorial.h"
#include "game/ui/ReleaseTutorial.h"
#include "game/ui/TapAndHoldTutorial.h"
#include "game/ui/TapMeterElement.h"
#include "game/ui/TapRepeatedlyTutorial.h"
#include "game/ui/TapTutorial.h"
#include "game/ui/TutorialController.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/GameObject.h"
#include "platform/input/Input.h"
#include "platform/os/Preferences.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "support/DebugLogSwitch.h"
#include "support/EngineTest.h"

using namespace Game::Scripts;
using Controllers::TutorialController;
using Tutorials::TutorialBase;
using Tutorials::TutorialType;

namespace {

constexpr float Frame = 1 / 60.f;

// Scene with an input controller, a tutorial controller and one tutorial for each of four kinds.
// Drag is left out on purpose of the lookup: the test of a missing kind relies on it.
class TutorialTest : public TestSupport::EngineTest {
protected:
    void SetUp() override {
        engine.GetScene().CreateGameObject("Input")->AddComponent<Controllers::InputController>();
        controller = engine.GetScene().CreateGameObject("Tutorials")->AddComponent<TutorialController>();
        tap = Make<Tutorials::TapTutorial>(TutorialType::Tap);
        repeated = Make<Tutorials::TapRepeatedlyTutorial>(TutorialType::TapRepeatedly);
        hold = Make<Tutorials::TapAndHoldTutorial>(TutorialType::TapAndHold);
        release = Make<Tutorials::ReleaseTutorial>(TutorialType::Release);
        StepFrames(1);
    }

    template <class T>
    T* Make(TutorialType type) {
        // Builds by hand what a scene file would hold: the tutorial under the controller, with its
        // own hand and text below it. The kind is both the object's name and the key under which
        // Play looks it up, so it has to match T.
        auto* go = engine.GetScene().CreateGameObject(Tutorials::ToString(type), &controller->GetTransform());
        auto* t = go->AddComponent<T>();
        t->HandImage = engine.GetScene().CreateGameObject("Hand", &go->GetTransform())->AddComponent<Platform::UI::RectTransform>();
        t->Text = engine.GetScene().CreateGameObject("Text", &go->GetTransform())->AddComponent<Platform::UI::Text>();
        t->Text->text = "old text";
        // Left inactive so that a test can tell by ActiveSelf whether Play has shown it.
        go->SetActive(false);
        controller->_tutorialDictionary.Add(type, t);
        return t;
    }
    void Press() {
        Platform::Input::SimulateDown({300, 600});
        // The frame between down and up makes them two separate events for the game; a Tap
        // therefore takes two frames.
        StepFrames(1);
    }
    void Release() {
        Platform::Input::SimulateUp({300, 600});
        StepFrames(1);
    }
    void Tap() {
        Press();
        Release();
    }
    // The callback keeps a reference to the counter, so the counter has to live as long as the
    // callback can still run.
    std::function<void()> Count(int& counter) {
        return [&counter] { ++counter; };
    }

    // As a fixture member it captures from before SetUp to the end of the test, so Contains finds
    // a line whenever it was logged.
    Platform::EngineLog::Capture log;
    TutorialController* controller = nullptr;
    Tutorials::TapTutorial* tap = nullptr;
    Tutorials::TapRepeatedlyTutorial* repeated = nullptr;
    Tutorials::TapAndHoldTutorial* hold = nullptr;
    Tutorials::ReleaseTutorial* release = nullptr;
};

} // namespace

TEST_F(TutorialTest, TapShowsTheTextAndEndsOnTheFirstPressOneFrameLater) {
    int done = 0;
    controller->Play(TutorialType::Tap, Count(done), "Tap repeatedly to Charge!", 1.0f);
    EXPECT_TRUE(tap->GetGameObject().ActiveSelf());
    EXPECT_EQ(tap->Text->text, "Tap repeatedly to Charge!");
    EXPECT_EQ(controller->ActiveTutorial(), tap);
    // Ten idle frames show that time alone does not end this kind.
    StepFrames(10);
    EXPECT_EQ(done, 0);
    Tap();
    StepFrames(1);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(tap->GetGameObject().ActiveSelf());
    EXPECT_EQ(controller->ActiveTutorial(), nullptr);
    EXPECT_EQ(tap->HandImage->GetTransform().LocalScale(), glm::vec3(1)); // scale restored
}

TEST_F(TutorialTest, ASecondPlayIsDroppedAndItsCompletionNeverRuns) {
    int first = 0;
    int second = 0;
    controller->Play(TutorialType::Tap, Count(first), "", 1.0f);
    // The refused play is neither shown nor queued: after the first tutorial has ended, the second
    // counter is still 0.
    controller->Play(TutorialType::Release, Count(second), "", 1.0f);
    EXPECT_TRUE(log.Contains(Platform::LogChannel::Error, "There is a tutorial which is currently running!"));
    EXPECT_FALSE(release->GetGameObject().ActiveSelf());
    Tap();
    Release();
    StepFrames(2);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST_F(TutorialTest, StopHidesTheTutorialOnTheNextFrameAndRunsTheCompletion) {
    TestSupport::DebugLogSwitch debugLog; // the stop without a tutorial is noted with --debug-log
    int done = 0;
    controller->Play(TutorialType::Release, Count(done), "Release to Cover", 1.0f);
    // The stop only marks the tutorial as clicked. The tutorial ends itself on its next frame,
    // which is why the completion has not run yet at this point.
    controller->StopActiveTutorial();
    EXPECT_TRUE(release->IsClicked);
    EXPECT_EQ(done, 0);
    StepFrames(1);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(release->GetGameObject().ActiveSelf());
    controller->StopActiveTutorial();
    EXPECT_TRUE(log.Contains(Platform::LogChannel::Warning, "There is not an active tutorial!"));
    // The next play works, and the handler left behind by the stop does not end it twice.
    controller->Play(TutorialType::Release, Count(done), "", 1.0f);
    Press();
    Release();
    StepFrames(1);
    // One completion came from the stop and one from this release; 3 would mean that the old
    // handler had fired again.
    EXPECT_EQ(done, 2);
}

TEST_F(TutorialTest, TapRepeatedlyNeedsTenPressesCountedOverPlays) {
    int done = 0;
    controller->Play(TutorialType::TapRepeatedly, Count(done), "", 1.0f);
    // Each Tap is one press, so nine leave the count one short of the ten needed, and waiting does
    // not make up for it.
    for (int i = 0; i < 9; ++i) Tap();
    StepFrames(2);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(repeated->GetGameObject().ActiveSelf());
    Tap();
    StepFrames(1);
    EXPECT_EQ(done, 1);
    // The counter is never reset: a later play ends on its first press.
    controller->Play(TutorialType::TapRepeatedly, Count(done), "", 1.0f);
    Tap();
    StepFrames(1);
    EXPECT_EQ(done, 2);
}

TEST_F(TutorialTest, TapAndHoldEndsAfterHalfASecondOfHoldingOverSeveralPresses) {
    int done = 0;
    controller->Play(TutorialType::TapAndHold, Count(done), "Tap and Hold to Shoot!", 1.0f);
    // Only held time counts. This press gives about 16 frames (0.27 s), and the 30 released frames
    // add nothing. The second press brings the sum to about 27 frames (0.45 s), still short of 0.5
    // s, and ten more take it past.
    Press();
    StepFrames(15); // about a quarter of a second
    Release();
    StepFrames(30);
    EXPECT_EQ(done, 0);
    Press();
    StepFrames(10);
    EXPECT_EQ(done, 0);
    StepFrames(10);
    EXPECT_EQ(done, 1);
    Release();
    EXPECT_GE(hold->_timer, 0.5f);
    // The timer stops when the tutorial ends. Had it run through all of the roughly 37 held
    // frames, it would stand near 0.62.
    EXPECT_LT(hold->_timer, 0.6f);
}

TEST_F(TutorialTest, AnEmptyTextKeepsThePreviousOne) {
    // An empty string means "leave the label as it is", not "clear it". The completion may be
    // null.
    controller->Play(TutorialType::Tap, nullptr, "", 1.0f);
    EXPECT_EQ(tap->Text->text, "old text");
    EXPECT_FLOAT_EQ(tap->SpeedMultiplier, 1.0f);
}

TEST_F(TutorialTest, AMissingKindIsLoggedWithItsName) {
    int done = 0;
    // Drag was never registered in SetUp, so the lookup finds nothing and the completion is
    // dropped with the play.
    controller->Play(TutorialType::Drag, Count(done), "Drag", 1.0f);
    EXPECT_TRUE(log.Contains(Platform::LogChannel::Error, "There is not a tutorial with type: Drag"));
    EXPECT_EQ(controller->ActiveTutorial(), nullptr);
    // A destroyed tutorial counts as missing as well.
    Platform::Destroy(&tap->GetGameObject());
    // The test does not take the entry out of the dictionary, so the controller has to notice by
    // itself that the object behind it is gone.
    StepFrames(1);
    controller->Play(TutorialType::Tap, Count(done), "", 1.0f);
    EXPECT_TRUE(log.Contains(Platform::LogChannel::Error, "There is not a tutorial with type: Tap"));
    EXPECT_EQ(done, 0);
}

TEST_F(TutorialTest, TheSpeedMultiplierScalesTheHandAnimation) {
    struct Case {
        float speed;
        float pressedBy; // seconds until the hand is fully pressed (0.6 of its scale)
    };
    for (const Case& c : {Case{1.0f, 0.4f}, Case{2.0f, 0.2f}}) {
        controller->Play(TutorialType::TapAndHold, nullptr, "", c.speed);
        // At speed 1 the hand is down after about 24 frames: at 21 it must still be above 0.7, at
        // 25 it must rest at 0.6. Speed 2 halves this to 12, checked at 9 and 13. The margins
        // absorb the truncating cast.
        const int frames = static_cast<int>(c.pressedBy / Frame);
        StepFrames(frames - 3);
        EXPECT_GT(hold->HandImage->GetTransform().LocalScale().x, 0.7f) << c.speed;
        StepFrames(4);
        EXPECT_NEAR(hold->HandImage->GetTransform().LocalScale().x, 0.6f, 1e-3f) << c.speed;
        // Ends this run before the next speed; a Play while one is still active would be refused.
        controller->StopActiveTutorial();
        StepFrames(1);
    }
}

TEST_F(TutorialTest, TheLevelStartPlaysHoldToPlay) {
    auto* level = engine.GetScene().CreateGameObject("Level")->AddComponent<Behaviours::FastShooterLevelBehaviour>();
    // The test never calls Play itself: initializing the level is enough to start the tutorial.
    level->Initialize(nullptr);
    EXPECT_EQ(controller->ActiveTutorial(), hold);
    EXPECT_EQ(hold->Text->text, "Hold to Play");
}

TEST_F(TutorialTest, TheDriftTutorialPlaysUntilItsKeyIsStored) {
    auto* phases = engine.GetScene().CreateGameObject("Phases")->AddComponent<Controllers::PhaseController>();
    std::vector<bool> meter;
    // Records each change of the tap meter in order, so the check below also proves that it was
    // shown once and not hidden again.
    Views::Elements::TapMeterElement::Status.Subscribe([&](bool shown) { meter.push_back(shown); });
    StepFrames(1);
    phases->ChangePhase(Controllers::Phase::Drifting);
    EXPECT_EQ(meter, (std::vector<bool>{true}));
    EXPECT_EQ(controller->ActiveTutorial(), tap); // the single-tap kind, whatever its text says
    EXPECT_EQ(tap->Text->text, "Tap repeatedly to Charge!");
    // The key is written when the tutorial is completed, not when it starts, so one broken off
    // halfway will play again.
    EXPECT_FALSE(Platform::Preferences::HasKey("DriftingTutorial"));
    Tap();
    StepFrames(1);
    EXPECT_EQ(Platform::Preferences::GetInt("DriftingTutorial", 0), 1);
    phases->ChangePhase(Controllers::Phase::Drifting);
    EXPECT_EQ(controller->ActiveTutorial(), nullptr);
}

TEST_F(TutorialTest, TheShootingTutorialIsHoldThenReleaseAndStoresItsKeyAtTheEnd) {
    auto* phases = engine.GetScene().CreateGameObject("Phases")->AddComponent<Controllers::PhaseController>();
    StepFrames(1);
    phases->ChangePhase(Controllers::Phase::Shooting);
    EXPECT_EQ(controller->ActiveTutorial(), hold);
    EXPECT_EQ(hold->Text->text, "Tap and Hold to Shoot!");
    Press();
    // With the frame inside Press this is about 33 frames, or 0.55 s, just over the half second
    // the hold needs. The finger is still down when the release tutorial takes over.
    StepFrames(32);
    EXPECT_EQ(controller->ActiveTutorial(), release);
    EXPECT_EQ(release->Text->text, "Release to Cover");
    // Finishing the first half stores nothing; the key stands for the whole hold and release
    // sequence.
    EXPECT_FALSE(Platform::Preferences::HasKey("ShootingTutorial"));
    Release();
    StepFrames(1);
    EXPECT_EQ(controller->ActiveTutorial(), nullptr);
    EXPECT_EQ(Platform::Preferences::GetInt("ShootingTutorial", 0), 1);
    // Goes through another phase first, so that Shooting is entered anew and only the stored key
    // can keep the tutorial away.
    phases->ChangePhase(Controllers::Phase::Moving);
    phases->ChangePhase(Controllers::Phase::Shooting);
    EXPECT_EQ(controller->ActiveTutorial(), nullptr);
}
