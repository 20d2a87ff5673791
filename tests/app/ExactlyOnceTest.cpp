// Every finished progress step reaches the tracker exactly once, end to end: through a proxy that
// loses replies after the tracker committed the write, and across SIGKILLs of the game and of the
// tracker. The counts the tracker holds are compared with what the player's data says was
// finished: every won level raised the stored progress level by one.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/DroppingProxy.h"
#include "support/TrackerProcess.h"
#include "support/TempDir.h"

namespace {

using TestSupport::ChildProcess;
using TestSupport::Quote;
using TestSupport::RunProgram;
using TestSupport::TrackerProcess;
namespace fs = std::filesystem;
using Json = nlohmann::json;

// Sums of stepCount the tracker holds: wins and losses of level steps, and the GameStart step.
struct Counted {
    long wins = 0, losses = 0, gameStarts = 0;
};

Counted CountedBy(const TrackerProcess& tracker) {
    Counted c;
    const Json stats = tracker.Stats();
    if (!stats.is_object() || !stats["progress"].is_object()) return c;
    for (const auto& [step, byStatus] : stats["progress"].items()) {
        for (const auto& [status, count] : byStatus.items()) {
            if (step == "GameStart") c.gameStarts += count.get<long>();
            else if (status == "1") c.wins += count.get<long>();
            else c.losses += count.get<long>();
        }
    }
    return c;
}

class ExactlyOnceTest : public ::testing::Test {
protected:
    std::string Data() const { return (dir.Path() / "data").string(); }
    Json Prefs() {
        return Json::parse(TestSupport::Capture(Quote(ROOFSHOT_BINARY) + " prefs list --json --data-dir " + Quote(Data())), nullptr, false);
    }
    int Pref(const Json& prefs, const char* key, int fallback) {
        return prefs.contains(key) ? prefs[key]["value"].get<int>() : fallback;
    }
    // A run that plays nothing to its end and delivers what earlier runs left behind.
    void Deliver(const std::string& config) {
        const auto run = RunProgram("--headless --network online --max-seconds 30 --data-dir " + Quote(Data()) + " --config " +
                                    Quote(config) + " --report " + Quote(report.string()));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        std::ifstream in(report);
        const Json r = Json::parse(in, nullptr, false);
        EXPECT_EQ(r["service"]["progress_pending"], 0) << r.dump();
    }
    // The tracker counted each won level once, and the GameStart step once; the player's level
    // and the progress level never disagree.
    void ExpectCountedOnce(const TrackerProcess& tracker) {
        const Json prefs = Prefs();
        const int progressLevel = Pref(prefs, "gmProgressLevel", 1);
        const Counted c = CountedBy(tracker);
        EXPECT_GT(progressLevel, 1) << "some levels were won";
        EXPECT_EQ(c.wins, progressLevel - 1) << "wins counted at the tracker against levels won";
        EXPECT_EQ(c.gameStarts, 1);
        EXPECT_EQ(Pref(prefs, "PlayerLevel", 1), progressLevel) << prefs.dump();
    }
    // The game's command line; `limit` ends the run ({"--games", "10"}).
    std::vector<std::string> Game(const std::string& config, const std::vector<std::string>& limit) const {
        std::vector<std::string> args = {ROOFSHOT_BINARY, "--headless", "--autoplay", "--debug-log", "--network", "online", "--data-dir", Data(),
                                         "--config", config};
        args.insert(args.end(), limit.begin(), limit.end());
        return args;
    }

    TestSupport::TempDir dir{"roofshot-exactly-once"};
    fs::path report = dir.Path() / "report.json";
};

} // namespace

TEST_F(ExactlyOnceTest, RepliesLostAfterTheTrackerCommittedCountNoStepTwice) {
    TrackerProcess tracker(dir.Path());
    ASSERT_TRUE(tracker.Ok());
    TestSupport::DroppingProxy proxy(tracker.Port(), "/tracker/updatePlayerProgress", 3);
    const std::string config = tracker.WriteConfig(dir.Path() / "proxied.json", proxy.Url("/tracker"));

    const auto run = RunProgram("--headless --autoplay --network online --games 8 --data-dir " + Quote(Data()) + " --config " +
                                Quote(config) + " --report " + Quote(report.string()));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::ifstream in(report);
    const Json r = Json::parse(in, nullptr, false);
    long wins = 0, losses = 0;
    for (const auto& game : r["games"]) (game["success"].get<bool>() ? wins : losses) += 1;
    EXPECT_GE(proxy.Dropped(), 2) << "replies were lost after the commit";

    proxy.SetDropEvery(0);
    Deliver(config);
    const Counted c = CountedBy(tracker);
    EXPECT_EQ(c.wins, wins);
    EXPECT_EQ(c.losses, losses);
    EXPECT_EQ(c.gameStarts, 1);
    ExpectCountedOnce(tracker);
}

// Four chains of kills, each with a tracker, a data directory and kill moments of its own, run side by side.
class ExactlyOnceKillTest : public ExactlyOnceTest, public ::testing::WithParamInterface<int> {};

TEST_P(ExactlyOnceKillTest, KillsOfTheGameAtAnyMomentLoseAndDuplicateNoStep) {
    TrackerProcess tracker(dir.Path());
    ASSERT_TRUE(tracker.Ok());
    const std::string config = tracker.WriteConfig(dir.Path() / "service.json");
    // Each kill comes after a number of the program's level-cycle traces (each marks a moment of the level
    // cycle: a fade, the game-over panel, the end of a game) and a random part of a second more,
    // so the kills fall all over the level cycle however fast the machine is.
    std::mt19937 random(19 + static_cast<unsigned>(GetParam()));
    std::uniform_int_distribution<int> linesBeforeKill(1, 6);
    std::uniform_int_distribution<int> microsecondsAfter(0, 200000);
    for (int kill = 0; kill < 6 && !HasFailure(); ++kill) {
        ChildProcess game(Game(config, {"--max-seconds", "100000"}), ChildProcess::Read::Stderr);
        ASSERT_TRUE(game.Started());
        for (int lines = linesBeforeKill(random); lines > 0; --lines)
            ASSERT_TRUE(game.ReadLineContaining(ChildProcess::LevelCycleMarks, 60000)) << "no level-cycle trace for a minute, or the game ended";
        std::this_thread::sleep_for(std::chrono::microseconds(microsecondsAfter(random)));
        ASSERT_TRUE(game.Kill(SIGKILL)) << "the game ended before the kill";
    }
    Deliver(config);
    ExpectCountedOnce(tracker);
}

INSTANTIATE_TEST_SUITE_P(Chains, ExactlyOnceKillTest, ::testing::Values(0, 1, 2, 3));

TEST_F(ExactlyOnceTest, KillsOfTheTrackerAtAnyMomentLoseAndDuplicateNoStep) {
    TrackerProcess tracker(dir.Path());
    ASSERT_TRUE(tracker.Ok());
    const std::string config = tracker.WriteConfig(dir.Path() / "service.json");
    std::mt19937 random(23);
    ChildProcess game(Game(config, {"--games", "10"}), ChildProcess::Read::None);
    ASSERT_TRUE(game.Started());
    int kills = 0, code = -1;
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!game.Exited(&code) && std::chrono::steady_clock::now() < cap) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 400)(random)));
        ASSERT_TRUE(tracker.KillAndRestart()) << "the tracker serves again on its port";
        ++kills;
    }
    ASSERT_EQ(code, 0) << "the game finished its games (" << kills << " kills of the tracker)";
    EXPECT_GE(kills, 5);
    Deliver(config);
    ExpectCountedOnce(tracker);
}
