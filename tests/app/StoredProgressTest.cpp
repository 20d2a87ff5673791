// The player's progress through the real program and its real database: values at the limits of
// their stats, a database another process keeps locked, and a data directory that cannot be written.
#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/os/Preferences.h"

namespace fs = std::filesystem;

namespace {

using TestSupport::Quote;
using TestSupport::RunProgram;
using Result = TestSupport::ProgramResult;

class StoredProgressTest : public ::testing::Test {
protected:
    // Writes keys straight into the data directory's database, as an earlier run left them.
    void Store(const std::string& key, int32_t value) {
        auto store = Platform::PrefsStore::Open(Platform::PrefsFile(data));
        ASSERT_TRUE(store) << store.Error();
        ASSERT_TRUE(store.Value()->SetInt(key, value));
    }
    std::string Get(const std::string& key) {
        return RunProgram("prefs get " + key + " --data-dir " + Quote(data)).output;
    }
    nlohmann::json Report() {
        std::ifstream in(report);
        return nlohmann::json::parse(in);
    }
    std::string OneGame() { return "--headless --autoplay --games 1 --data-dir " + Quote(data) + " --report " + Quote(report); }

    TestSupport::TempDir dir{"roofshot-progress"};
    fs::path data = dir.Path() / "data";
    // Kept outside data, so that the report can still be written when the data directory is
    // read-only.
    fs::path report = dir.Path() / "out" / "r.json";
};

} // namespace

// Wins one game from each extreme starting level with the coins almost at their maximum. The
// report and the database must agree on the limited values.
TEST_F(StoredProgressTest, AWonGameAtTheLimitsOfTheStatsSaturatesAndReportsWhatWasStored) {
    struct Case {
        int32_t levelBefore, levelAfter;
    };
    // The highest level has to stay where it is instead of wrapping round. For the lowest, adding
    // one still gives a number far below 1, so the result is 1 and not 2.
    const Case cases[] = {
        {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},
        {std::numeric_limits<int32_t>::min(), 1}, // stored by another build, below the bound: the next write clamps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levelBefore);
        // Each case needs a new database, or the level and coins of the case before it would carry
        // over.
        fs::remove_all(data);
        // This is 647 below the int32 maximum: 2147483000 + 647 = 2147483647. The score check
        // further down makes sure the game pays out more than that, so the limit is really put to
        // the test.
        Store("CurrencyAmount", 2147483000);
        Store("PlayerLevel", c.levelBefore);
        const Result run = RunProgram(OneGame());
        ASSERT_EQ(run.exitCode, 0) << run.output; // the sanitizer build ends at any overflow
        const auto game = Report()["games"][0];
        ASSERT_TRUE(game["success"].get<bool>()) << game;
        EXPECT_GT(game["score"].get<int>(), 647) << game; // enough to pass the top
        // The level is reported as it was stored, even when it lies out of range. Only the value
        // written after the game is limited.
        EXPECT_EQ(game["player_level_before"], c.levelBefore);
        EXPECT_EQ(game["coins_after"], 2147483647);
        EXPECT_EQ(game["player_level_after"], c.levelAfter);
        EXPECT_EQ(Get("CurrencyAmount"), "2147483647\n");
        EXPECT_EQ(Get("PlayerLevel"), std::to_string(c.levelAfter) + "\n");
    }
}

namespace {

// The helper that holds the database's write lock until it is killed.
class Locker {
public:
    explicit Locker(const fs::path& db)
        : _helper({std::string(ROOFSHOT_HELPERS_DIR) + "/prefs_locker", db.string()}, TestSupport::ChildProcess::Read::Stdout),
          _locked(_helper.ReadLine(10000) == std::optional<std::string>("locked")) {}
    bool Locked() const { return _locked; }
    void Release() { _helper.Kill(SIGKILL); }

private:
    TestSupport::ChildProcess _helper;
    bool _locked;
};

} // namespace

TEST_F(StoredProgressTest, CoinsTheDatabaseDidNotTakeAreNamedAndTheRunFails) {
    // Every key already stored, so only the game's own changes need writing.
    ASSERT_EQ(RunProgram(OneGame()).exitCode, 0);
    const std::string coinsBefore = Get("CurrencyAmount");

    Locker locker(Platform::PrefsFile(data));
    ASSERT_TRUE(locker.Locked());
    // Each refused write gives up after a tenth of a second instead of the players' five.
    const Result run = RunProgram(OneGame(), {{Platform::PrefsStore::BusyTimeoutVariable, "100"}});
    locker.Release();

    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("could not save \"CurrencyAmount\""), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("did not take the last changes of CurrencyAmount, PlayerLevel"), std::string::npos)
        << run.output;
    const auto r = Report();
    EXPECT_EQ(r["unsaved_stats"], (nlohmann::json{"CurrencyAmount", "PlayerLevel"}));
    EXPECT_EQ(Get("CurrencyAmount"), coinsBefore); // what the database really holds
}

TEST_F(StoredProgressTest, AReadOnlyDataDirectoryIsPlayedFromAndSaysNothingIsKept) {
    Store("PlayerLevel", 4);
    Store("CurrencyAmount", 90);
    ASSERT_EQ(RunProgram("--headless --max-seconds 1 --data-dir " + Quote(data)).exitCode, 0);
    fs::create_directories(report.parent_path());
    // Root may write anywhere: the program then runs as the unprivileged "nobody".
    const bool root = ::geteuid() == 0;
    const std::string as = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(report.parent_path(), fs::perms::all);
    for (const auto& entry : fs::directory_iterator(data)) fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    auto Run = [&](const std::string& args) { return RunProgram(args, {}, as); };

    const Result list = Run("prefs list --data-dir " + Quote(data));
    EXPECT_EQ(list.exitCode, 0) << list.output;
    EXPECT_NE(list.output.find("PlayerLevel int 4"), std::string::npos) << list.output;
    EXPECT_EQ(Run("prefs set PlayerLevel int 5 --data-dir " + Quote(data)).exitCode, 1);

    const Result run = Run(OneGame());
    EXPECT_NE(run.output.find("changes will not be kept"), std::string::npos) << run.output;
    EXPECT_EQ(run.exitCode, 1) << run.output; // the won game's coins could not be kept
    const auto game = Report()["games"][0];
    EXPECT_EQ(game["player_level_before"], 4);
    EXPECT_EQ(game["coins_before"], 90);
    EXPECT_EQ(Run("prefs get PlayerLevel --data-dir " + Quote(data)).output, "4\n");
    fs::permissions(data, fs::perms::owner_all); // so the folder can be removed
}

TEST_F(StoredProgressTest, ALockWaitThatIsNotANumberOfMillisecondsIsNamedAndTheDefaultWaitKept) {
    for (const char* value : {"soon", "-1", "600001", "100ms"}) {
        SCOPED_TRACE(value);
        const Result run = RunProgram("--headless --max-seconds 0.1 --data-dir " + Quote(data),
                                      {{Platform::PrefsStore::BusyTimeoutVariable, value}});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find(std::string("ROOFSHOT_PREFS_BUSY_MS=\"") + value +
                                  "\" is not a number of milliseconds from 0 to 600000; the preferences database waits 5000 ms"),
                  std::string::npos)
            << run.output;
    }
}
