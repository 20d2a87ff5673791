// A lost level played to its end through the game-over panel, as a user would: the program runs
// scripted fingers (tests/data/scenarios/lost/*.txt) that lose level 1 and tap the retry button.
#include <gtest/gtest.h>

#include "support/ProgramRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

using TestSupport::Quote;

class LostGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep parallel runs apart. A parameterised test's name contains
        // a slash, so the path can be nested, which is why create_directories is used.
        dir = fs::temp_directory_path() /
              ("roofshot-lost-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted run with the same process id may have left, so that the test
        // starts with no saved coins.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Plays a script headless for a number of games (60 s of game time at most) and returns the report.
    nlohmann::json Play(const std::string& scenario, int games) {
        // Calls within one test share the data directory, so a second call starts from the
        // progress the first one saved. An unreadable report comes back as null or as a discarded
        // value; callers assert is_object() before indexing it.
        const std::string script = std::string(ROOFSHOT_TEST_DATA) + "/scenarios/lost/" + scenario + ".txt";
        const fs::path report = dir / "report.json";
        const auto run = TestSupport::RunProgram("--headless --input-script " + Quote(script) + " --games " + std::to_string(games) +
                                                 " --max-seconds 60 --report " + Quote(report.string()) + " --data-dir " +
                                                 Quote((dir / "data").string()));
        const std::string& output = run.output;
        EXPECT_EQ(run.exitCode, 0) << output;
        std::ifstream in(report);
        if (!in) {
            // ASSERT macros need a void function, so the failure is recorded by hand and a null
            // value is returned.
            ADD_FAILURE() << "no report; output:\n" << output;
            return {};
        }
        return nlohmann::json::parse(in, nullptr, false);
    }

    fs::path dir;
};

// The loss, recorded, and the panel's payout: r x multiplier coins with r drawn from 100..199.
void ExpectLostAndPaid(const nlohmann::json& game, const char* outcome, int multiplier) {
    EXPECT_EQ(game["level"], "1");
    EXPECT_EQ(game["outcome"], outcome);
    EXPECT_EQ(game["success"], false);
    EXPECT_EQ(game["multiplier"], multiplier);
    EXPECT_EQ(game["player_level_before"], 1);
    EXPECT_EQ(game["player_level_after"], 1) << "a lost level does not level the player up";
    // The score appears in a game's entry only once the panel has paid out. This assertion leaves
    // just this helper; the calling test carries on.
    ASSERT_TRUE(game.contains("score")) << "retry was never pressed: " << game.dump();
    const int score = game["score"].get<int>();
    // Handled apart because the remainder by zero below is undefined. For the other losses, a
    // score of 137 at multiplier 1 divides evenly and 137 lies within 100 to 199.
    if (multiplier == 0) {
        EXPECT_EQ(score, 0);
    } else {
        EXPECT_EQ(score % multiplier, 0) << score;
        EXPECT_GE(score / multiplier, 100);
        EXPECT_LE(score / multiplier, 199);
    }
    // Coins may grow by exactly the score, so a payout made twice or not at all fails here.
    EXPECT_EQ(game["coins_after"].get<int>(), game["coins_before"].get<int>() + score);
}

struct LossCase {
    const char* scenario;
    const char* outcome;
    int multiplier;
};

// GoogleTest finds this by overload and prints the scenario name in failures, not the raw bytes of
// the struct.
void PrintTo(const LossCase& c, std::ostream* os) { *os << c.scenario; }

// LostGameTest already derives from Test, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class LostAndRetried : public LostGameTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(LostAndRetried, RetryEndsTheGameWithItsReward) {
    const LossCase c = GetParam();
    const auto report = Play(c.scenario, 1);
    ASSERT_TRUE(report.is_object());
    // "games" means that the requested number of games was finished. A run stuck at the panel
    // would end with "max-seconds" instead.
    EXPECT_EQ(report["exit"], "games") << "the run waited at the game-over panel";
    ASSERT_EQ(report["games"].size(), 1u) << report.dump(2);
    ExpectLostAndPaid(report["games"][0], c.outcome, c.multiplier);
    EXPECT_EQ(report["games"][0]["coins_before"], 0) << "a fresh data directory";
}

// A fall pays with multiplier 1, while a death has multiplier 0 and so pays nothing.
INSTANTIATE_TEST_SUITE_P(Level1, LostAndRetried,
                         ::testing::Values(LossCase{"fell_then_retry", "fell", 1}, LossCase{"died_then_retry", "died", 0}),
                         [](const auto& info) { return std::string(info.param.scenario); });

// Both games run in one process. If the first pays 150 and the second 120, the coins go from 0 to
// 150 and then to 270, and the level stays "1" throughout.
TEST_F(LostGameTest, RetryReplaysTheSameLevelAndCoinsAddUp) {
    const auto report = Play("fell_twice", 2);
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["exit"], "games");
    ASSERT_EQ(report["games"].size(), 2u) << report.dump(2);
    const auto& first = report["games"][0];
    const auto& second = report["games"][1];
    ExpectLostAndPaid(first, "fell", 1);
    ExpectLostAndPaid(second, "fell", 1);
    EXPECT_EQ(second["coins_before"], first["coins_after"]) << "the first reward is kept";
}

// Taps that do not press retry leave the game at the panel until the time limit, score unpaid.
TEST_F(LostGameTest, TapsThatMissRetryLeaveThePanelOpen) {
    // One script taps at the wrong time and the other in the wrong place; the outcome has to be
    // the same.
    for (const char* scenario : {"retry_too_early", "tap_beside_retry"}) {
        SCOPED_TRACE(scenario);
        const auto report = Play(scenario, 1);
        ASSERT_TRUE(report.is_object());
        EXPECT_EQ(report["exit"], "max-seconds");
        ASSERT_EQ(report["games"].size(), 1u);
        EXPECT_EQ(report["games"][0]["outcome"], "fell");
        // The loss itself is already recorded when the time runs out; only the payout is absent.
        EXPECT_FALSE(report["games"][0].contains("score"));
    }
}

} // namespace
