// The real game, headless, played by scripted fingers (tests/data/scenarios/*.txt) on level 1:
// one tap-aiming platform with a single enemy, then the drift onto six score platforms.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "GameRun.h"
#include "LevelSession.h"
#include "game/gameplay/CarBehaviour.h"
#include "game/gameplay/CarDriftBehaviour.h"
#include "game/gameplay/PhaseController.h"
#include "game/gameplay/PlayerBehaviour.h"
#include "platform/input/InputScript.h"

namespace {

using Roofshot::App::LevelSession;

// Turns a scenario name into session options: "no_input" is read from scenarios/no_input.txt under
// ROOFSHOT_TEST_DATA, its events become the script, and the level is fixed to "1". A load failure
// is recorded with EXPECT because gtest's ASSERT macros need a function returning void, so the
// caller still gets options and carries on after the failure.
LevelSession::Options Scripted(const std::string& scenario) {
    const auto script = Platform::InputScript::Load(std::string(ROOFSHOT_TEST_DATA) + "/scenarios/" + scenario + ".txt");
    EXPECT_TRUE(script.Ok()) << script.ErrorText();
    LevelSession::Options options;
    options.level = "1";
    options.script = script.events;
    return options;
}

TEST(ScenarioTest, WithoutInputTheCarNeverMoves) {
    LevelSession session(Scripted("no_input"));
    ASSERT_EQ(session.Error(), "");
    EXPECT_FALSE(session.RunToEnd(30));
    // Has to be fatal, since the checks below dereference the phase controller.
    ASSERT_NE(session.Phase(), nullptr) << "the level never loaded";
    EXPECT_FALSE(session.FirstMoveFrame());
    EXPECT_EQ(session.Phase()->Car->CurrentDistance(), 0.0f);
    // Moving is also the phase of a car that has not started yet: the distance checked above is
    // still 0.
    EXPECT_EQ(session.Phase()->GamePhase, Game::Scripts::Controllers::Phase::Moving);
}

// How a level ends for each way of playing it.
struct EndCase {
    // Serves both as the script's file name and as the test's name suffix, so it must be unique
    // and hold just letters, digits and underscores.
    const char* scenario;
    const char* outcome;
    int multiplier; // -1: the multiplier of the score platform the car stopped on
};

class ScenarioEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ScenarioEnd, EndsAsPlayed) {
    const EndCase c = GetParam();
    LevelSession session(Scripted(c.scenario));
    ASSERT_EQ(session.Error(), "");
    const auto outcome = session.RunToEnd(90);
    // RunToEnd gives an empty result when the limit passes without an ending, so this must stop
    // the test before outcome is dereferenced.
    ASSERT_TRUE(outcome) << c.scenario << " never ended";
    EXPECT_EQ(outcome->Name(), c.outcome);
    ASSERT_NE(session.Phase(), nullptr);
    if (c.multiplier >= 0) {
        EXPECT_EQ(outcome->multiplier, c.multiplier);
    } else {
        // With -1 the expected value comes from the drift behaviour of the same session, so the
        // table need not know which platform the car reaches.
        auto* drift = session.Phase()->CarDriftBehaviour.Get();
        ASSERT_NE(drift, nullptr);
        EXPECT_EQ(outcome->multiplier, drift->CurrentPlatformMultiplier());
        // The comparison above would also hold if both sides agreed on too low a value; the floor
        // of 2 rules that out.
        EXPECT_GE(outcome->multiplier, 2) << "the car came to rest before the first score platform";
    }
}

// The last argument names the instances after their scripts, for example
// Level1/ScenarioEnd.EndsAsPlayed/good_run.
INSTANTIATE_TEST_SUITE_P(Level1, ScenarioEnd,
                         ::testing::Values(EndCase{"release_early", "fell", 1}, EndCase{"no_shooting", "died", 0},
                                           EndCase{"good_run", "stopped", -1}, EndCase{"drift_no_taps", "stopped", -1}),
                         [](const auto& info) { return std::string(info.param.scenario); });

TEST(ScenarioTest, ReleasingEarlyDropsTheCarAtTheRampWithoutShooting) {
    LevelSession session(Scripted("release_early"));
    ASSERT_TRUE(session.RunToEnd(90));
    auto* car = session.Phase()->Car.Get();
    EXPECT_TRUE(car->IsFallen());
    EXPECT_FALSE(car->IsThresholdSpeed());
    // Hp() still equal to _hp is the check that no health was lost on the way to the fall.
    EXPECT_EQ(session.Phase()->Player->Hp(), session.Phase()->Player->_hp);
}

// Steps the session by hand instead of calling RunToEnd, because the test must see the phase
// change in the middle of the level, not just its ending.
TEST(ScenarioTest, AFingerHeldThroughTheLandingShootsTheFirstEnemy) {
    LevelSession session(Scripted("held_throughout"));
    ASSERT_EQ(session.Error(), "");
    using Game::Scripts::Controllers::Phase;
    bool fought = false, cleared = false;
    // Gives up after 2400 steps, so a car that never lands fails the checks below instead of
    // looping forever.
    for (int frame = 0; frame < 60 * 40 && !session.Outcome() && !cleared; ++frame) {
        session.Step();
        if (!session.Phase()) continue;
        // The two flags catch the order of phases: Moving, Shooting, Moving sets fought on the
        // second and cleared on the third. Without fought, the opening Moving phase would already
        // count as cleared.
        if (session.Phase()->GamePhase == Phase::Shooting) fought = true;
        else if (fought) cleared = true;
    }
    EXPECT_TRUE(fought) << "the car never came to rest on the platform";
    EXPECT_TRUE(cleared) << "the held finger never shot the platform clear";
    ASSERT_NE(session.Phase(), nullptr);
    // Leaving the Shooting phase alone does not show who won; remaining health does.
    EXPECT_GT(session.Phase()->Player->Hp(), 0);
}

TEST(ScenarioTest, EnemyBulletsHurtThePlayerAndFlashTheVignette) {
    LevelSession session(Scripted("no_shooting"));
    ASSERT_EQ(session.Error(), "");
    Game::Scripts::Behaviours::PlayerBehaviour* player = nullptr;
    bool flashed = false;
    for (int frame = 0; frame < 60 * 40 && !session.Outcome(); ++frame) {
        session.Step();
        // Phase() can be null until the level has loaded, so the pointer is picked up on the first
        // step that has a controller. It is read again after the loop, while session is still in
        // scope.
        if (!player && session.Phase()) player = session.Phase()->Player.Get();
        // A flash is a passing state, so it is polled after each step and latched.
        if (player && player->IsFlashing()) flashed = true;
    }
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(flashed) << "no hit ever reached the vignette of the main camera";
    EXPECT_EQ(player->Hp(), 0);
}

TEST(ScenarioTest, TheDriftLaunchSpeedGrowsWithTheMeter) {
    struct Drift {
        float launchSpeed = 0, designed = 0;
        int multiplier = 0;
    };
    // Plays one scenario to its end and copies the numbers out, since the session is destroyed on
    // return. If the run has no outcome or no launch speed, the failure is recorded and the zeroed
    // Drift is returned, so the caller never dereferences an empty value.
    const auto play = [](const char* scenario) {
        Drift d;
        LevelSession session(Scripted(scenario));
        const auto outcome = session.RunToEnd(90);
        EXPECT_TRUE(outcome && session.LaunchSpeed()) << scenario;
        if (!outcome || !session.LaunchSpeed()) return d;
        d.launchSpeed = *session.LaunchSpeed();
        // Read from the level itself, so the checks below test a ratio and survive a retuned
        // launch speed.
        d.designed = session.Phase()->CarDriftBehaviour->_launchSpeed;
        d.multiplier = outcome->multiplier;
        return d;
    };
    // No taps: the countdown launches with an empty meter.
    const Drift idle = play("drift_no_taps");
    EXPECT_NEAR(idle.launchSpeed, idle.designed, 1e-3);
    // Fast taps fill the meter: twice the speed, and a farther platform.
    const Drift tapped = play("good_run");
    // With a designed speed of 10, for instance, the launch must lie within 0.001 of 20.
    EXPECT_NEAR(tapped.launchSpeed, 2.0f * tapped.designed, 1e-3);
    EXPECT_GT(tapped.multiplier, idle.multiplier);
}

} // namespace

// The program's own loop (RunGame) with the scenario options: what a user's command line does.
namespace {

namespace fs = std::filesystem;

// Runs RunGame inside the test process and judges it by its return code, its error stream and the
// JSON report. The directory name joins process id and test name, so tests running in parallel do
// not share files, and leftovers under the same name are removed first. The data directory
// therefore starts out empty, which the expected player level of 1 relies on.
class ProgramScenario : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("roofshot-scenario-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        options.headless = true;
        options.dataDir = dir / "data";
        options.reportFile = dir / "report.json";
        options.maxSeconds = 300;
    }
    void TearDown() override { fs::remove_all(dir); }
    // Call it after RunGame has returned: parse throws if the file is missing or incomplete.
    nlohmann::json Report() const {
        std::ifstream in(options.reportFile);
        return nlohmann::json::parse(in);
    }
    fs::path dir;
    Roofshot::App::RunOptions options;
    std::ostringstream out, err;
};

TEST_F(ProgramScenario, AutoplayedGamesAreCountedAndRecorded) {
    options.autoplay = true;
    options.games = 2;
    ASSERT_EQ(Roofshot::App::RunGame(options, out, err), 0) << err.str();
    const auto report = Report();
    EXPECT_EQ(report["exit"], "games");
    ASSERT_EQ(report["games"].size(), 2u);
    // Tracks both the level name and the player's level: game one is level "1" and takes the
    // player from 1 to 2, game two is level "2" and goes from 2 to 3.
    int level = 1;
    for (const auto& game : report["games"]) {
        EXPECT_EQ(game["level"], std::to_string(level)) << "the level list cycles in order";
        EXPECT_EQ(game["outcome"], "stopped");
        EXPECT_EQ(game["success"], true);
        EXPECT_GE(game["multiplier"].get<int>(), 2);
        EXPECT_EQ(game["player_level_before"], level);
        EXPECT_EQ(game["player_level_after"], level + 1);
        EXPECT_GT(game["frames"].get<int>(), 0);
        EXPECT_GT(game["game_seconds"].get<double>(), 1.0);
        // The game-over panel pays the score out as coins.
        ASSERT_TRUE(game.contains("score")) << game.dump();
        EXPECT_GT(game["score"].get<int>(), 0);
        // With 50 coins before and a score of 30, the report must show 80 after.
        EXPECT_EQ(game["coins_after"].get<int>(), game["coins_before"].get<int>() + game["score"].get<int>());
        ++level;
    }
}

TEST_F(ProgramScenario, AScriptedFallIsRecordedAsFell) {
    // Nobody presses retry on the game-over panel: the game waits there until the time limit.
    options.inputScript = std::string(ROOFSHOT_TEST_DATA) + "/scenarios/release_early.txt";
    options.games = 1;
    options.maxSeconds = 15;
    ASSERT_EQ(Roofshot::App::RunGame(options, out, err), 0) << err.str();
    const auto report = Report();
    // The game is in the report although the run itself ended on the time limit, not on the games
    // count.
    EXPECT_EQ(report["exit"], "max-seconds");
    ASSERT_EQ(report["games"].size(), 1u);
    EXPECT_EQ(report["games"][0]["outcome"], "fell");
    EXPECT_EQ(report["games"][0]["multiplier"], 1);
    // A fall leaves the player on level 1, unlike the "stopped" games above, which raise it.
    EXPECT_EQ(report["games"][0]["player_level_after"], 1);
}

TEST_F(ProgramScenario, ABadInputScriptIsAContentErrorNamingTheLine) {
    const fs::path script = dir / "bad.txt";
    // The time in the first column drops from 0.5 to 0.4 on the third line, and the expected
    // "bad.txt:3:" shows that the comment line is counted. The temporary stream closes at the end
    // of the statement, so the file is complete before RunGame reads it.
    std::ofstream(script) << "0.5 down 10 10\n# fine\n0.4 up 10 10\n";
    options.inputScript = script;
    EXPECT_EQ(Roofshot::App::RunGame(options, out, err), 2);
    EXPECT_NE(err.str().find("bad.txt:3:"), std::string::npos) << err.str();
    options.inputScript = dir / "missing.txt";
    EXPECT_EQ(Roofshot::App::RunGame(options, out, err), 2);
    // err still holds the first run's message, so this looks for the new file name, which that
    // message had no reason to contain.
    EXPECT_NE(err.str().find("missing.txt"), std::string::npos) << err.str();
}

} // namespace
