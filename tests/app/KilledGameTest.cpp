// The game killed at random moments of headless autoplay, again and again on the same data
// directory, as a phone's OS or a closed browser tab kills it: after every kill the player's
// coins and level and the progress level that the tracker's funnel counts by still agree.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/ChildProcess.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace {

using TestSupport::ChildProcess;
using TestSupport::Quote;
using TestSupport::RunProgram;

// What a kill left: the stored values, each with the default the game reads when it is absent.
struct Stored {
    int coins = 0;
    int level = 1;
    int progressLevel = 1;
    bool firstLevelCompleted = false;
};

std::optional<Stored> ReadStored(const std::string& dataDir, std::string& why) {
    const auto listed = RunProgram("prefs list --json --data-dir " + Quote(dataDir));
    const size_t open = listed.output.find('{'), close = listed.output.rfind('}');
    if (listed.exitCode != 0 || open == std::string::npos || close == std::string::npos) {
        why = "prefs list failed (" + std::to_string(listed.exitCode) + "): " + listed.output;
        return std::nullopt;
    }
    const auto prefs = nlohmann::json::parse(listed.output.substr(open, close - open + 1), nullptr, false);
    if (!prefs.is_object()) {
        why = "prefs list printed no object: " + listed.output;
        return std::nullopt;
    }
    auto value = [&](const char* key, const nlohmann::json& absent) {
        return prefs.contains(key) ? prefs[key]["value"] : absent;
    };
    Stored stored;
    stored.coins = value("CurrencyAmount", 0).get<int>();
    stored.level = value("PlayerLevel", 1).get<int>();
    stored.progressLevel = value("gmProgressLevel", 1).get<int>();
    stored.firstLevelCompleted = value("FirstLevelCompleted", false).get<bool>();
    return stored;
}

} // namespace

// Five chains of kills, each on a data directory of its own with kill moments of its own, run side by side.
class KilledGameTest : public ::testing::TestWithParam<int> {};

TEST_P(KilledGameTest, AfterAKillAtAnyMomentTheCoinsTheLevelAndTheProgressLevelAgree) {
    TestSupport::TempDir dir{"roofshot-killed"};
    const std::string data = (dir.Path() / "data").string();
    // The kill comes after a number of the program's level-cycle traces (each marks a moment of the level
    // cycle: a fade, the game-over panel, the end of a game) and a random part of a second more.
    std::mt19937 random(20250611 + static_cast<unsigned>(GetParam()));
    std::uniform_int_distribution<int> linesBeforeKill(1, 6);
    std::uniform_int_distribution<int> microsecondsAfter(0, 200000);
    constexpr int Kills = 6;
    constexpr int LeastCoinsOfAWin = 100; // a won game pays 100 to 199 times its multiplier (at least 1)

    Stored before;
    int moved = 0;
    for (int kill = 0; kill < Kills && !HasFailure(); ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        ChildProcess game({ROOFSHOT_BINARY, "--headless", "--autoplay", "--debug-log", "--seed", "7", "--frame-time", "8", "--max-seconds",
                           "100000", "--data-dir", data},
                          ChildProcess::Read::Stderr);
        ASSERT_TRUE(game.Started());
        for (int lines = linesBeforeKill(random); lines > 0; --lines)
            ASSERT_TRUE(game.ReadLineContaining(ChildProcess::LevelCycleMarks, 60000)) << "no level-cycle trace for a minute, or the game ended";
        std::this_thread::sleep_for(std::chrono::microseconds(microsecondsAfter(random)));
        ASSERT_TRUE(game.Kill(SIGKILL)) << "the game ended before the kill";

        std::string why;
        const auto stored = ReadStored(data, why);
        ASSERT_TRUE(stored) << why;
        EXPECT_EQ(stored->level, stored->progressLevel) << "the player's level and the progress level disagree";
        EXPECT_GE(stored->level, before.level) << "a stored level went back";
        EXPECT_GE(stored->coins, before.coins) << "stored coins went back";
        EXPECT_GE(stored->coins, LeastCoinsOfAWin * (stored->level - 1)) << "a level was stored before the coins of its win";
        if (stored->level > 1) EXPECT_TRUE(stored->firstLevelCompleted);
        if (stored->coins != before.coins || stored->level != before.level) ++moved;
        before = *stored;
    }
    EXPECT_GT(before.level, 2) << "the kills left too little time to win games";
    RecordProperty("kills_that_found_new_progress", moved);
    RecordProperty("level_reached", before.level);
}

INSTANTIATE_TEST_SUITE_P(Chains, KilledGameTest, ::testing::Values(0, 1, 2, 3, 4));
