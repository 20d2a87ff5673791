/*
 * Checks the in-memory store TempStats, which offers the same typed reads and writes as
 * PlayerStats but leaves Preferences untouched. Initialize must supply a catalogue before any
 * other operation; values then live in that catalogue's stats, which apply their own ranges and
 * type checks. Failures reach the caller as exceptions, and failed writes also leave a line in the
 * error log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StatsTestSupport.h"
#include "stats/CustomStatException.h"
#include "stats/PlayerStats.h"
#include "stats/TempStats.h"

using namespace StatsTest;
using Platform::LogChannel;
using Platform::Preferences;
using Plugins::TovStats::CustomStatException;
using Plugins::TovStats::KeyNotFoundException;
using Plugins::TovStats::PlayerStats;
using Plugins::TovStats::StatCatalogue;
using Plugins::TovStats::StatsNotInitializedException;
using Plugins::TovStats::TempStats;

namespace {

class TempStatsTest : public StatsFixture {
protected:
    // Builds new stats on each call, so no test sees another's values. Combo's narrow range of 0
    // to 10 makes clamping easy to show.
    std::shared_ptr<StatCatalogue> Session() {
        auto stats = std::make_shared<StatCatalogue>();
        stats->Add("Combo", std::make_shared<IntStat>(0, 10, 0));
        stats->Add("Boosted", std::make_shared<BoolStat>(false));
        return stats;
    }
};

} // namespace

TEST_F(TempStatsTest, ReadsAndWritesStayInMemory) {
    auto stats = Session();
    TempStats::Initialize(stats);
    EXPECT_EQ(TempStats::Stats(), stats);
    EXPECT_EQ(PlayerStats::Stats(), nullptr); // a store of its own
    EXPECT_FALSE(Preferences::HasKey("Combo")); // initialising seeds nothing

    // 25 lies above the maximum of 10, so it is stored as 10 and not rejected.
    TempStats::Set("Combo", 25);
    EXPECT_EQ(TempStats::Get<int>("Combo"), 10);
    EXPECT_TRUE(stats->Find("Combo")->IsDirty());
    TempStats::Set("Boosted", true);
    EXPECT_TRUE(TempStats::Get<bool>("Boosted"));
    EXPECT_EQ(TempStats::GetMin<int>("Combo"), 0);
    EXPECT_EQ(TempStats::GetMax<int>("Combo"), 10);
    // The limit must be asked for in the stat's own type: Combo holds an int, so bool fails.
    EXPECT_THROW(TempStats::GetMax<bool>("Combo"), CustomStatException);

    // Runs 1200 frames of 1/60 s with both stats changed, giving a periodic save time to show
    // itself.
    StepSeconds(20); // no save routine, nothing persisted
    EXPECT_FALSE(Preferences::HasKey("Combo"));
    EXPECT_FALSE(Preferences::HasKey("Boosted"));
}

TEST_F(TempStatsTest, FailedReadsPassOnSilentlyFailedWritesLogFirst) {
    TempStats::Initialize(Session());
    EXPECT_THROW(TempStats::Get<float>("Combo"), InvalidCastException);
    EXPECT_THROW(TempStats::Get<int>("Lives"), KeyNotFoundException);
    EXPECT_TRUE(log.On(LogChannel::Error).empty());

    EXPECT_THROW(TempStats::Set("Combo", true), InvalidCastException);
    EXPECT_THROW(TempStats::Set("Lives", 3), KeyNotFoundException);
    // The whole error channel is compared, so each failed write must log exactly one line, in call
    // order.
    EXPECT_EQ(log.On(LogChannel::Error), (std::vector<std::string>{"[PlayerStats] : Combo holds Int32; it cannot be written from Boolean.",
                                                                   "[PlayerStats] : Lives does NOT exist in DefaultPlayerStats."}));
    EXPECT_EQ(TempStats::Get<int>("Combo"), 0);
}

TEST_F(TempStatsTest, EveryOperationFailsWithoutACatalogue) {
    EXPECT_THROW(TempStats::Get<int>("Combo"), StatsNotInitializedException);
    EXPECT_THROW(TempStats::Set("Combo", 1), StatsNotInitializedException);
    EXPECT_THROW(TempStats::GetMin<int>("Combo"), StatsNotInitializedException);
    TempStats::Initialize(Session());
    // A null catalogue is accepted and returns the store to its uninitialised state.
    TempStats::Initialize(nullptr);
    EXPECT_THROW(TempStats::Get<int>("Combo"), StatsNotInitializedException);
}
