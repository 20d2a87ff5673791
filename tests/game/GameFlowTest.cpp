/*
 * Runs the game from a loaded scene through wins, losses and level changes by stepping frames and
 * clicking its buttons. A completed level raises an event, the game-over panel follows about a
 * second of game time later, and its button leads to the payment, the GameEnded event and the next
 * level behind the curtain. The tests watch this path through the controllers' singletons, the
 * active panel, the captured log and the stored preferences. Whatever the game reads at startup,
 * such as a saved level, has to be stored before Boot.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/GameComponents.h"
#include "game/flow/CrossfadeBehaviour.h"
#include "game/flow/GameController.h"
#include "game/flow/InGameController.h"
#include "game/flow/LevelBehaviour.h"
#include "game/flow/PlayerData.h"
#include "platform/content/Resources.h"
#include "platform/core/Application.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/input/Input.h"
#include "platform/os/Preferences.h"
#include "platform/ui/Button.h"
#include "platform/ui/RectTransform.h"
#include "game/ui/GameOverPanel.h"
#include "game/ui/InGamePanel.h"
#include "navigation/Nav.h"
#include "stats/PlayerStats.h"
#include "support/DebugLogSwitch.h"
#include "support/EngineTest.h"
#include "support/TempDir.h"

using namespace Game::Scripts;
using Controllers::GameController;
using Controllers::InGameController;
using Models::PlayerData;

namespace {

// Shared setup for tests that play the game. SetUp registers the components and points the
// resources at the test data; loading a scene is left to Boot, so a test can prepare preferences
// first.
class GameFlowTest : public TestSupport::EngineTest {
protected:
    void SetUp() override {
        Game::RegisterGameComponents();
        Platform::Resources::SetRoot(std::string(ROOFSHOT_TEST_DATA) + "/game");
    }

    // No frame runs in here, so a test can look at the state between loading and the first frame.
    // The ASSERT leaves this helper alone; the calling test carries on after a failure.
    void Boot(const char* scene = "Scenes/Main") {
        auto roots = Platform::Resources::LoadSceneFile(scene);
        ASSERT_TRUE(roots) << roots.Error().ToString();
    }
    // Without a current level this gives an empty name, so a comparison fails with a readable
    // message instead of dereferencing null.
    std::string CurrentLevelName() {
        auto* level = InGameController::Instance()->CurrentLevel.Get();
        return level ? level->GetGameObject().Name() : "";
    }
    // Gives the empty string while no panel is active, for the same reason as CurrentLevelName.
    std::string ActivePanel() {
        auto* view = KavroNavigation::Nav::Panel()->ActivePanelView();
        return view ? view->ContentType : "";
    }
    // Presses and releases the pointer on the centre of a button, through the UI event system.
    void Click(const Platform::UI::Button& button) {
        const glm::vec2 at = button.GetComponent<Platform::UI::RectTransform>()->ScreenCenter();
        Platform::Input::SimulateDown(at);
        // The press gets a frame of its own before the release, so that the event system sees down
        // and up as separate states.
        StepFrames(1);
        Platform::Input::SimulateUp(at);
        StepFrames(1);
    }
    // Completes the running level, waits for the game-over panel, presses the button of the
    // result and lets the reward, the hand-back and the next fade run.
    void FinishLevel(bool success, int multiplier) {
        Behaviours::LevelBehaviour::Completed.Raise(success, multiplier);
        // 70 frames at 60 a second are about 1.17 s, enough to pass the one-second wait before the
        // panel appears.
        StepFrames(70);
        ASSERT_EQ(ActivePanel(), "GameOverPanel");
        auto* panel = engine.GetScene().FindObjectOfType<Views::Panels::GameOverPanel>();
        // A win and a loss offer different buttons, so the button has to match the result raised
        // above.
        Click(success ? *panel->_regularClaimButton : *panel->_regularRetryButton);
        StepFrames(200);
    }

    // As a fixture member it exists before SetUp and Boot run, so lines logged during startup are
    // captured too.
    Platform::EngineLog::Capture log;
};

} // namespace

TEST_F(GameFlowTest, FreshInstallStartsAtLevelOneWithDefaultsStoredAndTheFirstLevelLoaded) {
    TestSupport::DebugLogSwitch debugLog; // the transitions are traced with --debug-log
    Boot();
    EXPECT_FALSE(Platform::Input::MultiTouchEnabled());
    PlayerData& data = PlayerData::Instance();
    EXPECT_EQ(data.PlayerLevel(), 1);
    EXPECT_EQ(data.CurrencyAmount(), 0);
    EXPECT_TRUE(data.Vibration());
    EXPECT_FALSE(data.FirstLevelCompleted());
    // The fallback of -1 tells a stored 1 from a missing key: the defaults must have been written,
    // not merely assumed in memory.
    EXPECT_EQ(Platform::Preferences::GetInt("PlayerLevel", -1), 1);
    EXPECT_TRUE(Platform::Preferences::HasKey("Vibration"));
    StepFrames(1);
    EXPECT_EQ(ActivePanel(), "LoadingPanel"); // until the first level is set up behind the curtain
    // Together with the frame above this makes 30, half a second, by which the first level has
    // replaced the loading panel. Other tests use the same 30 frames after Boot.
    StepFrames(29);
    EXPECT_EQ(ActivePanel(), "InGamePanel");
    EXPECT_TRUE(GameController::Instance()->IsInitialized());
    EXPECT_EQ(CurrentLevelName(), "Level_a");
    EXPECT_TRUE(log.Contains("Begin TRANSITION"));
    EXPECT_TRUE(log.Contains("End TRANSITION"));
}

TEST_F(GameFlowTest, LevelListRepeatsInACycle) {
    Boot();
    StepFrames(1);
    auto* controller = InGameController::Instance();
    // The expected names fit (level - 1) mod 3 on a list of three: level 7 gives 6 mod 3 = 0,
    // hence "a", and level 9 gives 8 mod 3 = 2, hence "c".
    const std::vector<std::pair<int, std::string>> cases = {{1, "a"}, {2, "b"}, {3, "c"}, {4, "a"}, {7, "a"}, {9, "c"}};
    for (const auto& [level, name] : cases) {
        EXPECT_TRUE(controller->GetLevelToLoad(level)) << level;
        EXPECT_EQ(controller->CurrentLevelName(), name) << level;
    }
}

TEST_F(GameFlowTest, WinAdvancesTheLevelLossReplaysItAndTheFirstCompletionIsMarked) {
    TestSupport::DebugLogSwitch debugLog;
    Boot();
    StepFrames(30);
    ASSERT_EQ(CurrentLevelName(), "Level_a");
    // The loss comes first because it shows two things at once: the first-level mark is set by
    // finishing, not by winning, while the level number stays at 1.
    FinishLevel(false, 0);
    EXPECT_TRUE(log.Contains("GameoverPanel"));
    EXPECT_TRUE(PlayerData::Instance().FirstLevelCompleted());
    EXPECT_EQ(PlayerData::Instance().PlayerLevel(), 1);
    EXPECT_EQ(CurrentLevelName(), "Level_a");
    FinishLevel(true, 3);
    EXPECT_EQ(PlayerData::Instance().PlayerLevel(), 2);
    EXPECT_EQ(CurrentLevelName(), "Level_b");
    // Exactly one level object lives at a time.
    EXPECT_EQ(engine.GetScene().FindObjectsOfType<Behaviours::LevelBehaviour>().size(), 1u);
}

TEST_F(GameFlowTest, TheLevelCycleTracesNothingWithoutTheDebugLog) {
    TestSupport::DebugLogSwitch debugLog(false);
    Boot();
    StepFrames(30);
    FinishLevel(false, 0);
    FinishLevel(true, 2);
    // Reaching the second level proves that a loss and a win really ran, without which the missing
    // log lines below would mean nothing.
    ASSERT_EQ(CurrentLevelName(), "Level_b");
    for (const char* line : {"Begin TRANSITION", "End TRANSITION", "GameoverPanel", "There is not an active tutorial!"})
        EXPECT_FALSE(log.Contains(line)) << line;
}

TEST_F(GameFlowTest, EndOfGameWaitsOneSecondOfGameTimeThenShowsTheGameOverPanelUntilClaimed) {
    TestSupport::DebugLogSwitch debugLog;
    Boot();
    StepFrames(30);
    EXPECT_EQ(ActivePanel(), "InGamePanel");
    int ended = 0;
    InGameController::GameEnded.Subscribe([&](bool) { ++ended; });
    Behaviours::LevelBehaviour::Completed.Raise(true, 1);
    // 58 frames are 0.97 s, just short of the wait; the 6 further frames below bring it to 64, or
    // 1.07 s, just past it. Changing the wait means changing both counts.
    StepFrames(58);
    EXPECT_FALSE(log.Contains("GameoverPanel"));
    EXPECT_EQ(ActivePanel(), "InGamePanel");
    StepFrames(6);
    EXPECT_TRUE(log.Contains("GameoverPanel"));
    EXPECT_EQ(ActivePanel(), "GameOverPanel");
    // Ten seconds of game time without a click must neither close the panel nor end the game.
    StepFrames(600); // the panel waits for the player
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(ActivePanel(), "GameOverPanel");
}

TEST_F(GameFlowTest, ClaimEndsTheGamePaysTheScoreAndStartsTheNextLevel) {
    Boot();
    StepFrames(30);
    EXPECT_EQ(ActivePanel(), "InGamePanel");
    std::vector<bool> ended;
    InGameController::GameEnded.Subscribe([&](bool success) { ended.push_back(success); });
    Behaviours::LevelBehaviour::Completed.Raise(true, 2);
    StepFrames(70);
    auto* panel = engine.GetScene().FindObjectOfType<Views::Panels::GameOverPanel>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->CurrentParams());
    // Kept as a number before the click, since it is compared with the currency after the next
    // level has taken over.
    const int score = panel->CurrentParams()->Score;
    // The limits follow from the multiplier of 2 raised above: they match a whole base of 100 to
    // 199, as 100 × 2 = 200 and 199 × 2 = 398, and doubling makes the score even.
    EXPECT_GE(score, 200);
    EXPECT_LE(score, 398);
    EXPECT_EQ(score % 2, 0);
    Click(*panel->_regularClaimButton);
    // The button is already off when the click returns, long before the payment and level change
    // are through, so a second press finds nothing to claim.
    EXPECT_FALSE(panel->_regularClaimButton->interactable);
    StepFrames(200);
    // Comparing the whole list checks the count as well as the value: one GameEnded, with success.
    EXPECT_EQ(ended, (std::vector<bool>{true}));
    EXPECT_EQ(PlayerData::Instance().CurrencyAmount(), score);
    EXPECT_EQ(PlayerData::Instance().PlayerLevel(), 2);
    EXPECT_EQ(CurrentLevelName(), "Level_b");
    EXPECT_EQ(ActivePanel(), "InGamePanel");
    auto* level = engine.GetScene().Find("LevelText");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetComponent<Platform::UI::Text>()->text, "LEVEL 2");
    EXPECT_EQ(engine.GetScene().FindObjectsOfType<Behaviours::LevelBehaviour>().size(), 1u);
}

TEST_F(GameFlowTest, APaidRewardAndTheEndOfTheGameAreCommittedAtOnceAndTheLevelsNeverDisagree) {
    TestSupport::TempDir dir("roofshot-flow");
    const auto file = Platform::PrefsFile(dir.Path());
    auto store = Platform::PrefsStore::Open(file);
    ASSERT_TRUE(store) << store.Error();
    // Has to happen before Boot, so that the progress read at startup and the defaults written
    // then go through this file.
    Platform::Preferences::Use(std::move(store).Value());
    // What the file holds at any moment: all that a kill would leave.
    auto opened = Platform::PrefsStore::Open(file);
    ASSERT_TRUE(opened) << opened.Error();
    const std::unique_ptr<Platform::PrefsStore> reader = std::move(opened).Value();
    // A key not yet in the file reads as the given fallback. The callers pass the values of a
    // fresh game, level 1 and 0 coins, so a missing key counts as the starting state.
    auto committed = [&](const char* key, int32_t absent) { return reader->HasKey(key) ? reader->GetInt(key) : absent; };

    Boot();
    StepFrames(30);
    int32_t coins = 0;
    // Won, lost, won takes the level from 1 to 2, leaves it at 2, then moves it to 3, while the
    // coins add up over all three rounds. A loss pays its score too.
    for (const bool success : {true, false, true}) {
        SCOPED_TRACE(success ? "won" : "lost");
        const int32_t level = PlayerData::Instance().PlayerLevel();
        bool ended = false;
        const auto subscription = InGameController::GameEnded.Subscribe([&](bool) { ended = true; });
        Behaviours::LevelBehaviour::Completed.Raise(success, 2);
        StepFrames(70);
        auto* panel = engine.GetScene().FindObjectOfType<Views::Panels::GameOverPanel>();
        const int32_t score = panel->CurrentParams()->Score;
        Click(success ? *panel->_regularClaimButton : *panel->_regularRetryButton);
        bool paid = false;
        // Frame by frame, well inside one period of the timed save.
        for (int frame = 0; frame < 300 && !(ended && ActivePanel() == "InGamePanel"); ++frame) {
            StepFrames(1);
            // Both keys hold the level number and have to change in the same write. A frame in
            // which they differ would be a state that a killed process could leave behind.
            EXPECT_EQ(committed("PlayerLevel", 1), committed("gmProgressLevel", 1)) << "frame " << frame;
            // Catches the first frame in which the amount in memory reaches the new total. The
            // file must hold that total already, while the level in it is still the old one, since
            // payment precedes the end of the game.
            if (!paid && PlayerData::Instance().CurrencyAmount() == coins + score) {
                paid = true;
                EXPECT_EQ(committed("CurrencyAmount", 0), coins + score) << "stored in the frame it was paid";
                EXPECT_EQ(committed("PlayerLevel", 1), level) << "the level changes only when the game ends";
            }
        }
        // The handler refers to the variable `ended` of this round, which is gone in the next one,
        // so it must not stay subscribed.
        InGameController::GameEnded.Unsubscribe(subscription);
        ASSERT_TRUE(paid && ended);
        coins += score;
        EXPECT_EQ(committed("CurrencyAmount", 0), coins);
        EXPECT_EQ(committed("PlayerLevel", 1), level + (success ? 1 : 0));
        EXPECT_EQ(committed("gmProgressLevel", 1), level + (success ? 1 : 0));
        EXPECT_TRUE(reader->GetBool("FirstLevelCompleted"));
    }
    EXPECT_TRUE(Plugins::TovStats::PlayerStats::UnsavedStats().empty());
}

TEST_F(GameFlowTest, TheGameOverPanelSaysWhyTheLevelWasLost) {
    Boot();
    StepFrames(30);
    // Goes through the level itself because the Completed event, as the other tests raise it,
    // carries a result and a multiplier but no reason for the loss.
    InGameController::Instance()->CurrentLevel->Complete(false, 1, 0.0f, "You fell");
    StepFrames(70);
    ASSERT_EQ(ActivePanel(), "GameOverPanel");
    const auto& params = engine.GetScene().FindObjectOfType<Views::Panels::GameOverPanel>()->CurrentParams();
    ASSERT_TRUE(params);
    EXPECT_FALSE(params->IsSuccess);
    EXPECT_EQ(params->FailureReason, "You fell");
}

TEST_F(GameFlowTest, ALevelNumberChosenDuringPlayIsPlayedAtOnceAndTheCycleGoesOnFromIt) {
    Boot();
    StepFrames(30);
    ASSERT_EQ(CurrentLevelName(), "Level_a");
    auto* panel = engine.GetScene().FindObjectOfType<Views::Panels::InGamePanel>();
    ASSERT_NE(panel, nullptr);
    // Kept to compare identity: a level restarted under the same name would be another object and
    // fail the check below.
    const auto* first = InGameController::Instance()->CurrentLevel.Get();
    // The player level hasn't changed since the running level was loaded, so this call must leave
    // that level alone.
    GameController::Instance()->PlayChosenLevel();
    StepFrames(60);
    EXPECT_EQ(InGameController::Instance()->CurrentLevel.Get(), first) << "the same number: the level goes on";

    int ended = 0;
    InGameController::GameEnded.Subscribe([&](bool) { ++ended; });
    // Setting the number changes nothing on screen by itself; the PlayChosenLevel call after it
    // makes the switch.
    PlayerData::Instance().SetPlayerLevel(3); // as the developer options do
    GameController::Instance()->PlayChosenLevel();
    StepFrames(60);
    EXPECT_EQ(CurrentLevelName(), "Level_c");
    EXPECT_EQ(panel->_levelText->text, "LEVEL 3");
    EXPECT_EQ(ActivePanel(), "InGamePanel");
    EXPECT_EQ(engine.GetScene().FindObjectsOfType<Behaviours::LevelBehaviour>().size(), 1u);
    EXPECT_EQ(ended, 0) << "the game left was not ended";
    EXPECT_EQ(PlayerData::Instance().PlayerLevel(), 3);

    // Finishing level 3 raises the number by one to 4, which wraps round the list of three to
    // "Level_a". A leftover end from the abandoned level 1 would show as a second GameEnded or a
    // level of 5.
    FinishLevel(true, 2);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(PlayerData::Instance().PlayerLevel(), 4) << "one advance, not one for the game left too";
    EXPECT_EQ(CurrentLevelName(), "Level_a");
}

TEST_F(GameFlowTest, InitializedIsRaisedOnlyOnChangeAndDoAfterInitializedWaitsForTrue) {
    Boot();
    auto* controller = GameController::Instance();
    // Read before any frame has run. The rest of the test sets the flag by hand and steps no
    // frames, so the events it counts come from its own calls.
    ASSERT_FALSE(controller->IsInitialized()); // the game counts as ready from its first frame
    std::vector<bool> raised;
    int ran = 0;
    GameController::Initialized.Subscribe([&](bool v) { raised.push_back(v); });
    controller->DoAfterInitialized([&] { ++ran; });
    // The flag is already false, so setting it to false again must raise nothing.
    controller->SetIsInitialized(false);
    EXPECT_TRUE(raised.empty());
    controller->SetIsInitialized(true);
    // The second true is the repeat under test: the list checked below still holds a single entry.
    controller->SetIsInitialized(true);
    EXPECT_EQ(raised, (std::vector<bool>{true}));
    EXPECT_EQ(ran, 1);
    controller->SetIsInitialized(false);
    controller->SetIsInitialized(true);
    EXPECT_EQ(ran, 1); // one-shot
    controller->DoAfterInitialized([&] { ++ran; });
    EXPECT_EQ(ran, 2); // already initialised: runs at once
}

TEST_F(GameFlowTest, PauseSavesChangedStatsAndResumeSavesNothing) {
    Boot();
    StepFrames(2); // the periodic save ran its first pass
    // Changes the value in memory; the store keeps the 0 written at boot until something saves,
    // which the next check confirms.
    PlayerData::Instance().SetCurrencyAmount(40);
    EXPECT_EQ(Platform::Preferences::GetInt("CurrencyAmount", -1), 0);
    // Resuming is tried while a change is still waiting, since with nothing unsaved a wrong save
    // here would go unnoticed.
    engine.SetPaused(false);
    EXPECT_EQ(Platform::Preferences::GetInt("CurrencyAmount", -1), 0);
    engine.SetPaused(true);
    EXPECT_EQ(Platform::Preferences::GetInt("CurrencyAmount", -1), 40);
    PlayerData::Instance().SetCurrencyAmount(41);
    engine.Shutdown(true); // quitting saves too
    EXPECT_EQ(Platform::Preferences::GetInt("CurrencyAmount", -1), 41);
}

TEST_F(GameFlowTest, SavingFromOutsideTheFrameLoopStoresTheChangedStatsAndIsHarmlessBeforeBoot) {
    GameController::SaveChangedStats(); // no stats yet: nothing to do, nothing thrown
    EXPECT_FALSE(Platform::Preferences::HasKey("CurrencyAmount"));
    Boot();
    StepFrames(2);
    PlayerData::Instance().SetCurrencyAmount(75);
    PlayerData::Instance().SetVibration(false);
    // No frame is stepped between the two changes and the checks, so neither the timed save nor a
    // pause can have done the storing.
    GameController::SaveChangedStats(); // as the browser page does when it is hidden: no frame runs
    EXPECT_EQ(Platform::Preferences::GetInt("CurrencyAmount", -1), 75);
    EXPECT_FALSE(Platform::Preferences::GetBool("Vibration", true));
    EXPECT_TRUE(Plugins::TovStats::PlayerStats::UnsavedStats().empty());
    EXPECT_TRUE(log.On(Platform::LogChannel::Error).empty());
}

TEST_F(GameFlowTest, StoredProgressIsRestoredAtBoot) {
    // Written before Boot, because the stats are loaded during startup. Level 3 rather than 1
    // keeps the result distinct from a fresh install.
    Platform::Preferences::SetInt("PlayerLevel", 3);
    Platform::Preferences::SetInt("CurrencyAmount", 250);
    Boot();
    StepFrames(30);
    EXPECT_EQ(PlayerData::Instance().PlayerLevel(), 3);
    EXPECT_EQ(PlayerData::Instance().CurrencyAmount(), 250);
    EXPECT_EQ(CurrentLevelName(), "Level_c");
}

// One faulty scene, the stored player level to start it with, and a piece of text the reported
// error must contain.
struct BrokenList {
    const char* scene;
    int playerLevel;
    const char* expected;
};

// GoogleTest finds this overload by the argument's type and prints the scene's path in place of
// the raw bytes of the struct.
void PrintTo(const BrokenList& c, std::ostream* os) { *os << c.scene; }

// Adds the parameter to the common fixture, so each faulty list starts from the same setup as the
// flow tests.
class BrokenLevelListTest : public GameFlowTest, public ::testing::WithParamInterface<BrokenList> {};

TEST_P(BrokenLevelListTest, IsAContentErrorNotACrash) {
    const BrokenList& c = GetParam();
    // The stored level picks the list entry to load, so it has to be in place before the scene
    // starts.
    Platform::Preferences::SetInt("PlayerLevel", c.playerLevel);
    Boot(c.scene);
    StepFrames(30);
    // A content error is reported by asking the engine to quit with exit code 2 and keeping the
    // message; the process itself lives on and can be checked.
    EXPECT_EQ(Platform::Application::ExitCode(), 2);
    EXPECT_TRUE(engine.QuitRequested());
    EXPECT_NE(Platform::Application::LastContentError().find(c.expected), std::string::npos)
        << Platform::Application::LastContentError();
    EXPECT_FALSE(InGameController::Instance()->CurrentLevel);
}

// Covers two kinds of fault: a list with no entries, and an entry whose level can't be loaded, for
// which the message must name the resource path.
INSTANTIATE_TEST_SUITE_P(Lists, BrokenLevelListTest,
                         ::testing::Values(BrokenList{"Scenes/EmptyList", 1, "is empty"},
                                           BrokenList{"Scenes/MissingLevel", 2, "Levels/Level_nope"}));

TEST_F(GameFlowTest, TheCurtainIsUpBeforeTheFinishedLevelGoesAndUntilTheNextOneIsThere) {
    Boot();
    StepFrames(30);
    Platform::GameObject* finished = &InGameController::Instance()->CurrentLevel->GetGameObject();
    // The reference turns false once the object is destroyed, which is how the loop below learns
    // that the finished level has gone.
    Platform::Ref<Platform::GameObject> old = finished;
    bool ended = false;
    InGameController::GameEnded.Subscribe([&](bool) { ended = true; });
    Behaviours::LevelBehaviour::Completed.Raise(true, 2);
    StepFrames(70);
    Click(*engine.GetScene().FindObjectOfType<Views::Panels::GameOverPanel>()->_regularClaimButton);
    // Stops at the frame in which GameEnded arrives, so the frame-by-frame watch begins before the
    // levels are swapped.
    for (int i = 0; i < 300 && !ended; ++i) StepFrames(1);
    ASSERT_TRUE(ended);
    auto* curtain = Behaviours::Transitions::CrossfadeBehaviour::Instance();
    ASSERT_NE(curtain, nullptr);
    // Frame by frame: whenever the finished level or its panel is gone, the curtain covers all.
    int covered = 0;
    for (int i = 0; i < 120 && (old || ActivePanel() != "InGamePanel"); ++i) {
        StepFrames(1);
        // Also true in the frame in which the next level's panel first shows, so the curtain must
        // still be opaque then and may fade no earlier.
        if (!old || ActivePanel() != "GameOverPanel") {
            EXPECT_TRUE(curtain->GetGameObject().ActiveSelf()) << "frame " << i;
            EXPECT_FLOAT_EQ(curtain->Image()->color.a, 1.0f) << "frame " << i;
            ++covered;
        }
    }
    EXPECT_FALSE(old);
    // Without this the test would pass if the loop never met a frame in which the level or its
    // panel had gone.
    EXPECT_GE(covered, 1);
    EXPECT_EQ(ActivePanel(), "InGamePanel");
}
