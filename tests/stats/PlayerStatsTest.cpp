/*
 * Drives the static PlayerStats store through its life, from a catalogue of default stats to
 * values saved in Preferences. Initialize seeds absent keys, puts loaded objects in place of
 * defaults whose keys are stored, and starts a timed save routine. Set then changes a stat in
 * memory and marks it dirty, and SaveDirtyStats or the routine writes the dirty ones and clears
 * their flags. Failure tests provoke a locked database, a full disk and an unsupported type.
 * Catalogue and preferences are shared static state, so tests call Initialize before they use a
 * stat, and those that install a database file take it out before its folder is deleted.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "StatsTestSupport.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"
#include <sqlite3.h>
#include "foundation/CoroutineController.h"
#include "foundation/DateTime.h"
#include "stats/CustomStatException.h"
#include "stats/DateStat.h"
#include "stats/FloatStat.h"
#include "stats/LongStat.h"
#include "stats/PlayerStats.h"
#include "stats/StringStat.h"

using namespace StatsTest;
using KavroUtils::DateTime;
using Platform::LogChannel;
using Platform::Preferences;
using Plugins::TovStats::CustomStatException;
using Plugins::TovStats::KeyNotFoundException;
using Plugins::TovStats::PlayerStats;
using Plugins::TovStats::StatsNotInitializedException;

namespace {

// Must equal the key under which Initialize starts its routine, or the checks for a running
// routine would look at nothing.
constexpr const char* SaveRoutineKey = "PlayerStatsSaveTimerCoroutine";

// The same line is logged for an unknown key and for a use before Initialize; only the exception
// type tells the two apart.
std::string MissingLine(const std::string& key) { return "[PlayerStats] : " + key + " does NOT exist in DefaultPlayerStats."; }

// Gives these tests a suite name of their own; the engine, the log capture and the frame stepping
// come from the base fixture.
class PlayerStatsTest : public StatsFixture {};

} // namespace

TEST_F(PlayerStatsTest, FirstRunSeedsEveryDefaultAtOnce) {
    auto stats = GameCatalogue();
    PlayerStats::Initialize(stats);

    // The fallback of -1 tells a seeded 0 from a key that was not written. The boolean reads below
    // use the opposite of the seeded value for the same reason.
    EXPECT_EQ(Preferences::GetInt("CurrencyAmount", -1), 0);
    EXPECT_EQ(Preferences::GetInt("PlayerLevel", -1), 1);
    EXPECT_TRUE(Preferences::HasKey("FirstLevelCompleted"));
    EXPECT_FALSE(Preferences::GetBool("FirstLevelCompleted", true));
    EXPECT_TRUE(Preferences::GetBool("Vibration", false));

    EXPECT_EQ(PlayerStats::Get<int>("PlayerLevel"), 1);
    EXPECT_TRUE(PlayerStats::Get<bool>("Vibration"));
    EXPECT_TRUE(PlayerStats::HasStat("CurrencyAmount"));
    EXPECT_FALSE(PlayerStats::HasStat("Coins"));
    EXPECT_EQ(PlayerStats::Stats(), stats);
    // Seeding writes the defaults straight away, so there is nothing left for the first save.
    for (const auto& [key, stat] : *stats) EXPECT_FALSE(stat->IsDirty()) << key;
    EXPECT_TRUE(KavroCoroutine::CoroutineController::IsCoroutineRunning(SaveRoutineKey));
}

// Loading takes stored values as they are, even outside the bounds, and replaces the default
// object in the catalogue. Code that holds or subscribes to a stat must therefore fetch it after
// Initialize.
TEST_F(PlayerStatsTest, StoredValuesReplaceTheDefaultsUnclampedUntilTheNextWrite) {
    Preferences::SetInt("CurrencyAmount", -40); // written by another build
    Preferences::SetInt("PlayerLevel", 7);
    Preferences::SetBool("Vibration", false);
    auto stats = GameCatalogue();
    // Taken before Initialize so that the shared pointer keeps the default object alive for
    // comparison once the catalogue has let go of it.
    const auto defaultCurrency = stats->Find("CurrencyAmount");
    int oldObjectRaised = 0;
    defaultCurrency->Changed.Subscribe([&] { ++oldObjectRaised; });

    PlayerStats::Initialize(stats);

    const auto currency = stats->Find("CurrencyAmount");
    ASSERT_NE(currency, defaultCurrency); // the caller's catalogue holds the loaded object
    EXPECT_FALSE(currency->IsDirty());
    EXPECT_EQ(PlayerStats::Get<int>("CurrencyAmount"), -40);
    // The bounds come from the default stat and carry over to the loaded object; the preferences
    // hold only the value.
    EXPECT_EQ(PlayerStats::GetMin<int>("CurrencyAmount"), 0);
    EXPECT_EQ(PlayerStats::GetMax<int>("CurrencyAmount"), IntMax);
    EXPECT_EQ(PlayerStats::Get<int>("PlayerLevel"), 7);
    EXPECT_FALSE(PlayerStats::Get<bool>("Vibration"));
    EXPECT_FALSE(PlayerStats::Get<bool>("FirstLevelCompleted")); // absent: seeded
    EXPECT_TRUE(Preferences::HasKey("FirstLevelCompleted"));
    EXPECT_EQ(Preferences::GetInt("CurrencyAmount"), -40); // loading writes nothing back

    int newObjectRaised = 0;
    currency->Changed.Subscribe([&] { ++newObjectRaised; });
    // The clamp comes before the comparison with the held value: -40 becomes 0, 0 differs from
    // -40, and so the stat changes, turns dirty and raises Changed.
    PlayerStats::Set("CurrencyAmount", -40);
    EXPECT_EQ(PlayerStats::Get<int>("CurrencyAmount"), 0); // the next write clamps, even to the same value
    EXPECT_TRUE(currency->IsDirty());
    EXPECT_EQ(newObjectRaised, 1);
    EXPECT_EQ(oldObjectRaised, 0); // subscribers of the default object hear nothing
}

TEST_F(PlayerStatsTest, WritesClampMarkDirtyAndRaiseChangedOnlyOnChange) {
    PlayerStats::Initialize(GameCatalogue());
    const auto currency = PlayerStats::Stats()->Find("CurrencyAmount");
    int raised = 0;
    currency->Changed.Subscribe([&] { ++raised; });

    // Clamped to 0, which equals the current value, so this is no change at all.
    PlayerStats::Set("CurrencyAmount", -5); // already 0
    EXPECT_FALSE(currency->IsDirty());
    EXPECT_EQ(raised, 0);
    PlayerStats::Set("CurrencyAmount", 640);
    EXPECT_EQ(PlayerStats::Get<int>("CurrencyAmount"), 640);
    EXPECT_TRUE(currency->IsDirty());
    EXPECT_EQ(raised, 1);
    PlayerStats::Set("CurrencyAmount", 640);
    EXPECT_EQ(raised, 1);
    // The same argument as the first write, but now the clamped 0 differs from 640, which makes
    // the second event.
    PlayerStats::Set("CurrencyAmount", -5);
    EXPECT_EQ(PlayerStats::Get<int>("CurrencyAmount"), 0);
    EXPECT_EQ(raised, 2);
}

// A failed call does two things: it logs one line naming the key, and it throws to the caller. The
// table checks the log line against a common exception type, and the lines after it pin down the
// exact types.
TEST_F(PlayerStatsTest, FailedReadsAndWritesLogTheKeyAndReachTheCaller) {
    PlayerStats::Initialize(GameCatalogue());
    struct Case {
        std::string name;
        std::function<void()> call;
        std::string line;
    };
    // Messages use the names Int32, Single and Boolean for int, float and bool, and a failed read
    // is worded differently from a failed write.
    const std::vector<Case> cases = {
        {"read as another type", [] { PlayerStats::Get<float>("PlayerLevel"); },
         "[PlayerStats] : PlayerLevel holds Int32; it cannot be read as Single."},
        {"write of another type", [] { PlayerStats::Set("Vibration", 1); },
         "[PlayerStats] : Vibration holds Boolean; it cannot be written from Int32."},
        {"read of an unknown key", [] { PlayerStats::Get<int>("Coins"); }, MissingLine("Coins")},
        {"write of an unknown key", [] { PlayerStats::Set("Coins", 3); }, MissingLine("Coins")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison below is with the complete list of error lines, so each case must start
        // from an empty log.
        log.Clear();
        EXPECT_THROW(c.call(), Plugins::TovStats::StatException);
        EXPECT_EQ(log.On(LogChannel::Error), std::vector<std::string>{c.line});
    }
    PlayerStats::Set("CurrencyAmount", 5L); // a long for an int stat is still a number
    EXPECT_EQ(PlayerStats::Get<int>("CurrencyAmount"), 5);
    EXPECT_THROW(PlayerStats::Get<float>("PlayerLevel"), InvalidCastException);
    EXPECT_THROW(PlayerStats::Set("Vibration", 1), InvalidCastException);
    EXPECT_THROW(PlayerStats::Get<int>("Coins"), KeyNotFoundException);
    EXPECT_TRUE(PlayerStats::Get<bool>("Vibration")); // the failed write changed nothing
    EXPECT_FALSE(PlayerStats::Stats()->Find("Vibration")->IsDirty());
}

// Without a catalogue, reads, writes, bounds and saves throw StatsNotInitializedException instead
// of reporting an unknown key, although the logged line is the one for a missing key.
TEST_F(PlayerStatsTest, EveryOperationFailsBeforeInitialize) {
    EXPECT_EQ(PlayerStats::Stats(), nullptr);
    EXPECT_THROW(PlayerStats::Get<int>("PlayerLevel"), StatsNotInitializedException);
    EXPECT_EQ(log.On(LogChannel::Error), std::vector<std::string>{MissingLine("PlayerLevel")});
    EXPECT_THROW(PlayerStats::Set("PlayerLevel", 2), StatsNotInitializedException);
    EXPECT_FALSE(PlayerStats::HasStat("PlayerLevel")); // a question, not a use of the store
    EXPECT_THROW(PlayerStats::GetMax<int>("PlayerLevel"), StatsNotInitializedException);
    EXPECT_THROW(PlayerStats::SaveDirtyStats(), StatsNotInitializedException);
    // A null catalogue is refused before anything is taken over, so Stats stays null afterwards.
    EXPECT_THROW(PlayerStats::Initialize(nullptr), std::invalid_argument);
    EXPECT_EQ(PlayerStats::Stats(), nullptr);
}

TEST_F(PlayerStatsTest, BoundsOfRangedStatsAndNonNumericalTypes) {
    auto stats = GameCatalogue();
    stats->Add("Speed", std::make_shared<FloatStat>(0.5f, 4.f, 1.f));
    // Nine billion does not fit into 32 bits, so a bound narrowed on its way would show.
    stats->Add("Distance", std::make_shared<LongStat>(-1, 9'000'000'000, 0));
    PlayerStats::Initialize(stats);

    EXPECT_EQ(PlayerStats::GetMax<int>("PlayerLevel"), 2147483647);
    EXPECT_EQ(PlayerStats::GetMin<int>("PlayerLevel"), 1);
    EXPECT_EQ(PlayerStats::GetMin<float>("Speed"), 0.5f);
    EXPECT_EQ(PlayerStats::GetMax<float>("Speed"), 4.f);
    EXPECT_EQ(PlayerStats::GetMin<int64_t>("Distance"), -1);
    EXPECT_EQ(PlayerStats::GetMax<int64_t>("Distance"), 9'000'000'000);
    EXPECT_THROW(PlayerStats::GetMax<float>("PlayerLevel"), InvalidCastException); // an IntStat is no FloatStat
    EXPECT_THROW(PlayerStats::GetMin<int>("Vibration"), InvalidCastException);
    EXPECT_THROW(PlayerStats::GetMin<int>("Coins"), KeyNotFoundException);

    // Three of the calls name an existing int stat, so the refusal comes from the requested type
    // alone. Double is refused as well, since the bounds are served for int, float and int64_t
    // here.
    const std::vector<std::pair<std::function<void()>, std::string>> nonNumerical = {
        {[] { PlayerStats::GetMax<bool>("PlayerLevel"); }, "Boolean"},
        {[] { PlayerStats::GetMin<std::string>("PlayerLevel"); }, "String"},
        {[] { PlayerStats::GetMax<DateTime>("PlayerLevel"); }, "DateTime"},
        {[] { PlayerStats::GetMin<double>("Coins"); }, "Double"}, // the type is refused before the key is looked up
    };
    for (const auto& [call, typeName] : nonNumerical) {
        // Caught by hand because the message is compared too; ADD_FAILURE covers a call that
        // returns without throwing.
        try {
            call();
            ADD_FAILURE() << typeName << ": no exception";
        } catch (const CustomStatException& e) {
            EXPECT_STREQ(e.what(), ("Given Type: " + typeName + " is NOT numerical").c_str());
        }
    }
}

TEST_F(PlayerStatsTest, DirtyStatsAreSavedEveryFifteenSecondsOfRealTime) {
    Platform::Time::SetTimeScale(0); // the save runs on real time: a paused game still saves
    PlayerStats::Initialize(GameCatalogue());
    PlayerStats::Set("CurrencyAmount", 100);
    EXPECT_EQ(Preferences::GetInt("CurrencyAmount"), 0); // only in memory so far
    StepFrames(1); // the routine's first pass runs on the frame after Initialize
    EXPECT_EQ(Preferences::GetInt("CurrencyAmount"), 100);
    EXPECT_FALSE(PlayerStats::Stats()->Find("CurrencyAmount")->IsDirty());

    PlayerStats::Set("CurrencyAmount", 250);
    PlayerStats::Set("PlayerLevel", 3);
    // The first pass has just run, so 14.5 seconds stay short of the 15 second interval, and one
    // more second makes 15.5 and passes it.
    StepSeconds(14.5f);
    EXPECT_EQ(Preferences::GetInt("CurrencyAmount"), 100); // neither saved nor ticked yet
    EXPECT_EQ(Preferences::GetInt("PlayerLevel"), 1);
    StepSeconds(1);
    EXPECT_EQ(Preferences::GetInt("CurrencyAmount"), 250);
    EXPECT_EQ(Preferences::GetInt("PlayerLevel"), 3);

    PlayerStats::Set("FirstLevelCompleted", true);
    // The second pass fell at about 15 seconds and the clock stands at 15.5, so 14 more reach
    // 29.5, just before the pass due at 30. The 1.5 after that go beyond it.
    StepSeconds(14);
    EXPECT_FALSE(Preferences::GetBool("FirstLevelCompleted"));
    StepSeconds(1.5f); // and it keeps going
    EXPECT_TRUE(Preferences::GetBool("FirstLevelCompleted"));
    EXPECT_TRUE(log.On(LogChannel::Error).empty());
}

TEST_F(PlayerStatsTest, SaveDirtyStatsWritesOnlyDirtyStatsAndClearsTheirFlags) {
    PlayerStats::Initialize(GameCatalogue());
    PlayerStats::Set("CurrencyAmount", 75);
    PlayerStats::Set("Vibration", false);
    Preferences::SetInt("PlayerLevel", 9); // a clean stat must not be written over
    int raised = 0;
    // Subscribed after the two writes, so only events caused by the save itself would be counted.
    PlayerStats::Stats()->Find("CurrencyAmount")->Changed.Subscribe([&] { ++raised; });

    PlayerStats::SaveDirtyStats();

    EXPECT_EQ(Preferences::GetInt("CurrencyAmount"), 75);
    EXPECT_FALSE(Preferences::GetBool("Vibration", true));
    // The stat in memory is still 1, so a save that ignored the dirty flag would have put 1 here.
    EXPECT_EQ(Preferences::GetInt("PlayerLevel"), 9);
    for (const auto& [key, stat] : *PlayerStats::Stats()) EXPECT_FALSE(stat->IsDirty()) << key;
    EXPECT_EQ(raised, 0); // clearing the flag raises nothing
}

// A stat may lose its dirty flag only when the store has really taken the value. Otherwise a busy
// database would lose the change without a trace, because no later save would try it again.
TEST_F(PlayerStatsTest, AStatTheStoreCouldNotWriteStaysDirtyUntilASaveSucceeds) {
    TestSupport::TempDir dir("roofshot-stats");
    const auto file = dir.Path() / "prefs.sqlite3";
    auto store = Platform::PrefsStore::Open(file);
    ASSERT_TRUE(store) << store.Error();
    store.Value()->SetBusyTimeout(20); // the lock below outlasts any wait
    // The store is handed over before Initialize so that the defaults are seeded into this file,
    // and before the lock is taken, since seeding has to write.
    Preferences::Use(std::move(store).Value());
    PlayerStats::Initialize(GameCatalogue());

    // Another process's connection holds the write lock.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes SQLite's write lock at once, without waiting for a first write, so each
    // write from the store meets a busy database from here on.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Set works in memory only and so succeeds in spite of the lock.
    PlayerStats::Set("CurrencyAmount", 640);
    PlayerStats::Set("PlayerLevel", 2);
    const std::vector<std::string> both = {"CurrencyAmount", "PlayerLevel"};
    log.Clear();
    PlayerStats::SaveDirtyStats();
    EXPECT_TRUE(PlayerStats::Stats()->Find("CurrencyAmount")->IsDirty());
    EXPECT_EQ(PlayerStats::UnsavedStats(), both);
    // One refused write ends the pass: the next stat does not wait out the time-out as well.
    ASSERT_EQ(log.On(LogChannel::Error).size(), 2u);
    // The two lines are about the same stat, one from the store and one from PlayerStats.
    // PlayerLevel is not mentioned because it was not tried.
    EXPECT_TRUE(log.Contains(LogChannel::Error, "could not save \"CurrencyAmount\""));
    EXPECT_TRUE(log.Contains(LogChannel::Error, "CurrencyAmount could not be saved"));
    PlayerStats::SaveDirtyStats(); // still locked: still kept
    EXPECT_EQ(PlayerStats::UnsavedStats(), both);

    // Ends the other transaction, which changed nothing, and releases the lock; one further save
    // then writes both stats.
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    PlayerStats::SaveDirtyStats();
    EXPECT_TRUE(PlayerStats::UnsavedStats().empty());
    EXPECT_EQ(Preferences::GetInt("CurrencyAmount"), 640);
    EXPECT_EQ(Preferences::GetInt("PlayerLevel"), 2);
    Preferences::Use(nullptr); // closes the database before its folder goes
}

// A save inside an open transaction has only provisionally stored its values. The dirty state must
// follow the outcome of the commit: settled if it succeeds, unsaved again if it fails.
TEST_F(PlayerStatsTest, StatsSavedInsideACallersTransactionCommitWithItOrStayWithIt) {
    TestSupport::TempDir dir("roofshot-stats");
    const auto file = dir.Path() / "prefs.sqlite3";
    auto opened = Platform::PrefsStore::Open(file);
    ASSERT_TRUE(opened) << opened.Error();
    Preferences::Use(std::move(opened).Value());
    PlayerStats::Initialize(GameCatalogue());
    // Opens the file anew on each call, so it sees committed data only and not what the store in
    // use holds in its open transaction. It gives -1 if the key is absent or the file does not
    // open.
    auto stored = [&](const std::string& key) {
        const auto other = Platform::PrefsStore::Open(file); // what a kill would leave
        return other && other.Value()->HasKey(key) ? other.Value()->GetInt(key) : -1;
    };

    // Committed together with what the caller wrote in the same transaction.
    {
        Preferences::Transaction gameEnd;
        Preferences::SetInt("gmProgressLevel", 2);
        PlayerStats::Set("PlayerLevel", 2);
        PlayerStats::SaveDirtyStats();
        // The committed value is still the default 1 from seeding, while the other key has not
        // reached the file at all and reads as -1.
        EXPECT_EQ(stored("PlayerLevel"), 1) << "nothing is committed before the caller's commit";
        EXPECT_EQ(stored("gmProgressLevel"), -1);
        EXPECT_TRUE(gameEnd.Commit());
    }
    EXPECT_EQ(stored("PlayerLevel"), 2);
    EXPECT_EQ(stored("gmProgressLevel"), 2);

    // The caller's commit fails (a full disk): the stat is neither in the file nor lost.
    uintmax_t largest = 0;
    // The limit below applies to single files, so it is derived from the largest one in the
    // folder, which may be the database or a side file of SQLite.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) largest = std::max(largest, entry.file_size());
    {
        // Leaves 16384 bytes of growth, far less than the 1048576 characters written below, so the
        // commit cannot fit. The limit is declared in this block and ends with it, which makes
        // room again for the save that follows.
        TestSupport::FileSizeLimit limit(largest + 16384);
        Preferences::Transaction gameEnd;
        Preferences::SetString("gmPlayerProgress", std::string(1 << 20, 'p'));
        PlayerStats::Set("PlayerLevel", 3);
        PlayerStats::SaveDirtyStats();
        EXPECT_FALSE(gameEnd.Commit());
    }
    // Three views of one stat: the file keeps the last committed 2, while the stat in memory and
    // the store's own reading both have 3.
    EXPECT_EQ(stored("PlayerLevel"), 2);
    EXPECT_EQ(PlayerStats::Get<int32_t>("PlayerLevel"), 3);
    EXPECT_EQ(Preferences::GetInt("PlayerLevel"), 3) << "the store keeps what it could not commit";
    // SaveDirtyStats had already passed the stat to the store, so the failed commit must bring it
    // back to the unsaved list, or the next save would skip it.
    EXPECT_EQ(PlayerStats::UnsavedStats(), std::vector<std::string>{"PlayerLevel"});

    PlayerStats::SaveDirtyStats(); // room again: the next save commits it, with the rest
    EXPECT_TRUE(PlayerStats::UnsavedStats().empty());
    EXPECT_EQ(stored("PlayerLevel"), 3);
    // The caller's large string is committed by the same save, although PlayerStats knows nothing
    // of it.
    EXPECT_EQ(Platform::PrefsStore::Open(file).Value()->GetString("gmPlayerProgress").size(), size_t{1} << 20);
    Preferences::Use(nullptr); // closes the database before its folder goes
}

// Each stat type must be stored under its matching preference type and come back equal through a
// second Initialize, which stands for the next start of the game.
TEST_F(PlayerStatsTest, EveryPersistentTypeRoundTripsThroughThePreferencesStore) {
    const auto date = *DateTime::FromUtc(2031, 12, 24, 18, 30);
    // Builds new stat objects on each call. Reusing the first catalogue would prove nothing, as
    // its objects still hold the changed values in memory.
    auto build = [] {
        auto stats = std::make_shared<Plugins::TovStats::StatCatalogue>();
        stats->Add("Coins", std::make_shared<IntStat>(0, IntMax, 5));
        stats->Add("Volume", std::make_shared<FloatStat>(0.f, 1.f, 0.8f));
        stats->Add("Name", std::make_shared<StringStat>("Player"));
        stats->Add("Sound", std::make_shared<BoolStat>(true));
        stats->Add("Meters", std::make_shared<LongStat>(0, 9'000'000'000, 1));
        stats->Add("LastPlayed", std::make_shared<DateStat>());
        return stats;
    };
    PlayerStats::Initialize(build());
    // Dates have no preference type of their own and are stored as a Long holding the ticks.
    const std::vector<std::pair<std::string, Platform::PrefType>> stored = {
        {"Coins", Platform::PrefType::Int},    {"Volume", Platform::PrefType::Float}, {"Name", Platform::PrefType::String},
        {"Sound", Platform::PrefType::Bool},   {"Meters", Platform::PrefType::Long},  {"LastPlayed", Platform::PrefType::Long},
    };
    for (const auto& [key, type] : stored) {
        auto entry = Preferences::Store().Get(key);
        ASSERT_TRUE(entry) << key;
        EXPECT_EQ(entry->type, type) << key;
    }
    // 0.8 has no exact binary form, so the equality holds only if the store returns the very same
    // float.
    EXPECT_EQ(Preferences::GetFloat("Volume"), 0.8f);

    PlayerStats::Set("Coins", 1234);
    PlayerStats::Set("Volume", 0.25f);
    PlayerStats::Set("Name", "Ace");
    PlayerStats::Set("Sound", false);
    // The type is spelled out because the literal's own type depends on the platform. The value is
    // beyond 32 bits, so a narrowed write would come back different.
    PlayerStats::Set<int64_t>("Meters", 8'000'000'001);
    PlayerStats::Set("LastPlayed", date);
    PlayerStats::SaveDirtyStats();
    EXPECT_EQ(Preferences::GetLong("LastPlayed"), date.Ticks());

    // The next start: fresh defaults, stored values win. (The second save routine is refused.)
    auto next = build();
    PlayerStats::Initialize(next);
    EXPECT_EQ(PlayerStats::Stats(), next);
    EXPECT_EQ(PlayerStats::Get<int>("Coins"), 1234);
    EXPECT_EQ(PlayerStats::Get<float>("Volume"), 0.25f);
    EXPECT_EQ(PlayerStats::Get<std::string>("Name"), "Ace");
    EXPECT_FALSE(PlayerStats::Get<bool>("Sound"));
    EXPECT_EQ(PlayerStats::Get<int64_t>("Meters"), 8'000'000'001);
    EXPECT_EQ(PlayerStats::Get<DateTime>("LastPlayed"), date);
    // The bounds come from the fresh defaults, and loading a stored value leaves them intact.
    EXPECT_EQ(PlayerStats::GetMax<int64_t>("Meters"), 9'000'000'000);
    EXPECT_EQ(PlayerStats::GetMax<float>("Volume"), 1.f);
}

// Calling Initialize twice replaces the catalogue, but the second routine is refused because its
// key is taken. The first routine therefore has to look up the current catalogue on each pass
// instead of keeping the one it started with.
TEST_F(PlayerStatsTest, ASecondInitializeKeepsTheNewCatalogueAndTheFirstSaveRoutine) {
    Platform::Time::SetTimeScale(0);
    PlayerStats::Initialize(GameCatalogue());
    // Runs the routine's first pass, after which it waits 15 seconds. Without this frame the pass
    // would still be pending.
    StepFrames(1);
    PlayerStats::Set("PlayerLevel", 4);
    // Stores the level so that the second Initialize loads 4 instead of the default 1.
    PlayerStats::SaveDirtyStats();

    auto second = GameCatalogue();
    log.Clear();
    PlayerStats::Initialize(second);
    // The refusal is only logged, not thrown, and Initialize still completes with the new
    // catalogue in place.
    EXPECT_EQ(log.On(LogChannel::Error),
              std::vector<std::string>{"[CoroutineController] : Coroutine ALREADY exists! Key: PlayerStatsSaveTimerCoroutine\n"
                                       "Hint: You can override it or if you want multiple instances then give this coroutine a key!"});
    EXPECT_EQ(PlayerStats::Stats(), second);
    EXPECT_EQ(PlayerStats::Get<int>("PlayerLevel"), 4);

    PlayerStats::Set("CurrencyAmount", 30); // lands in the new catalogue; the running routine saves it
    EXPECT_NE(Preferences::GetInt("CurrencyAmount"), 30);
    // Half a second more than the interval, so the waiting routine makes one pass.
    StepSeconds(15.5f);
    EXPECT_EQ(Preferences::GetInt("CurrencyAmount"), 30);
    EXPECT_FALSE(second->Find("CurrencyAmount")->IsDirty());
}

// Initialize handles entries in catalogue order and throws at the first type it does not know. The
// entries before it stay handled, those after it are not reached, and the save routine is not
// started.
TEST_F(PlayerStatsTest, AnUnsupportedCatalogueTypeFailsInitialize) {
    for (const bool stored : {false, true}) { // seeding and loading refuse it alike
        SCOPED_TRACE(stored ? "stored" : "first run");
        // Leaves the store of the previous pass behind, so that CurrencyAmount found below was
        // written in this one.
        Preferences::Use(nullptr);
        // With a value under the key, Initialize takes the loading path for Ratio instead of the
        // seeding path.
        if (stored) Preferences::SetString("Ratio", "0.5");
        auto stats = std::make_shared<Plugins::TovStats::StatCatalogue>();
        // The unsupported stat stands between two supported ones so that both sides of the failure
        // can be checked.
        stats->Add("CurrencyAmount", std::make_shared<IntStat>(0, IntMax, 0));
        stats->Add("Ratio", std::make_shared<RatioStat>());
        stats->Add("PlayerLevel", std::make_shared<IntStat>(1, IntMax, 1));
        try {
            PlayerStats::Initialize(stats);
            ADD_FAILURE() << "no exception";
        } catch (const InvalidCastException& e) {
            // The trailing space belongs to the message.
            EXPECT_STREQ(e.what(), "Wrong Type Double in default player data dictionary ");
        }
        EXPECT_TRUE(Preferences::HasKey("CurrencyAmount")); // entries before it were handled
        EXPECT_FALSE(Preferences::HasKey("PlayerLevel"));
        EXPECT_FALSE(KavroCoroutine::CoroutineController::IsCoroutineRunning(SaveRoutineKey));
    }
}

// Debug lines go out on the warning channel, so the first half looks there and finds none at the
// default level. The second half repeats the run with the level lowered and compares the full
// sequence.
TEST_F(PlayerStatsTest, DebugLinesAreFilteredByTheInfoThresholdUnlessLowered) {
    Preferences::SetInt("PlayerLevel", 7);
    PlayerStats::Initialize(GameCatalogue());
    PlayerStats::Set("CurrencyAmount", 12);
    PlayerStats::SaveDirtyStats();
    for (const std::string& line : log.On(LogChannel::Warning)) EXPECT_EQ(line.find("[DEBUG]"), std::string::npos) << line;
    EXPECT_EQ(PlayerStats::Log().DebugLevel, KavroLog::DebugLevels::Info);

    // Starts again with an empty store; otherwise CurrencyAmount would be loaded and its line
    // about the saved default would be absent.
    Preferences::Use(nullptr);
    Preferences::SetInt("PlayerLevel", 7);
    Preferences::SetLong("Meters", 42);
    // Must be set before Initialize, because most of the expected lines come from seeding and
    // loading.
    PlayerStats::Log().DebugLevel = KavroLog::DebugLevels::Debug;
    auto stats = GameCatalogue();
    stats->Add("Meters", std::make_shared<LongStat>(0, 100, 0));
    log.Clear();
    PlayerStats::Initialize(stats);
    PlayerStats::Set("CurrencyAmount", 12);
    PlayerStats::SaveDirtyStats();
    // The order is that of the catalogue, with Meters last because it was added last. A stored
    // stat gives a Populating and a Loaded line, an absent one a single Saved line. Set logs
    // nothing, and the final line names the routine although the save is called directly here. The
    // texts are compared exactly, down to the lower-case "key" for Meters.
    const std::vector<std::string> expected = {
        "[DEBUG] [PlayerStats] : Value 0 with Key CurrencyAmount Saved",
        "[DEBUG] [PlayerStats] : Populating PlayerLevel",
        "[DEBUG] [PlayerStats] : Value 7 with Key PlayerLevel Loaded",
        "[DEBUG] [PlayerStats] : Value False with Key FirstLevelCompleted Saved",
        "[DEBUG] [PlayerStats] : Value True with Key Vibration Saved",
        "[DEBUG] [PlayerStats] : Populating Meters",
        "[DEBUG] [PlayerStats] : Value 42 with key Meters Loaded",
        "[DEBUG] [PlayerStats] : Value 12 with Key CurrencyAmount Saved",
        "[DEBUG] [PlayerStats] [SaveTimerCoroutine]:  CurrencyAmount stat saved as Int32",
    };
    // Keeps the lines that begin with this prefix, so debug output of other components on the same
    // channel cannot disturb the comparison.
    std::vector<std::string> debug;
    for (const std::string& line : log.On(LogChannel::Warning))
        if (line.rfind("[DEBUG] [PlayerStats]", 0) == 0) debug.push_back(line);
    EXPECT_EQ(debug, expected);
}

// Creates its engines itself, one after the other, because the subject is what survives between
// them. The static catalogue, the log level and the routine's key must all be released with the
// first engine, or the second start would find stale state.
TEST(PlayerStatsLifecycle, EngineTeardownForgetsTheCatalogueAndTheSaveRoutine) {
    {
        Platform::Engine engine;
        PlayerStats::Initialize(GameCatalogue());
        // Any value other than the default serves here; it makes the return to Info visible after
        // the engine has gone.
        PlayerStats::Log().DebugLevel = KavroLog::DebugLevels::None;
        ASSERT_NE(PlayerStats::Stats(), nullptr);
    }
    // Asked while no engine exists, so the reset must come from the teardown and not from the next
    // start.
    EXPECT_EQ(PlayerStats::Stats(), nullptr);
    EXPECT_EQ(PlayerStats::Log().DebugLevel, KavroLog::DebugLevels::Info);

    Platform::Engine engine;
    Platform::EngineLog::Capture log;
    // Debug mode is on while Initialize runs so that a refused routine would show in the log, and
    // the old value is put back afterwards because the flag is shared by the process.
    const bool debugWas = KavroLog::KavLog::IsDebugModeOn.exchange(true);
    PlayerStats::Initialize(GameCatalogue()); // the key is free again
    KavroLog::KavLog::IsDebugModeOn = debugWas;
    EXPECT_FALSE(log.Contains("ALREADY"));
    EXPECT_TRUE(KavroCoroutine::CoroutineController::IsCoroutineRunning(SaveRoutineKey));
}
