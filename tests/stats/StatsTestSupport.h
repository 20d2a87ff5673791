#pragma once
// Shared pieces of the stats tests: the game's catalogue, a stat of a type the store cannot
// persist, and a fixture with a running engine, a fresh preferences store and captured log lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "foundation/KavLog.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/Time.h"
#include "platform/os/Preferences.h"
#include "stats/BaseStat.h"
#include "stats/BoolStat.h"
#include "stats/IntStat.h"
#include "stats/StatCatalogue.h"
#include "support/EngineTest.h"

namespace StatsTest {

using namespace ::Tovarel::Plugins::TovStats::Models;
using ::Plugins::TovStats::StatCatalogue;

constexpr int32_t IntMax = std::numeric_limits<int32_t>::max();

// The catalogue the game hands to the store at start-up.
inline std::shared_ptr<StatCatalogue> GameCatalogue() {
    auto stats = std::make_shared<StatCatalogue>();
    stats->Add("CurrencyAmount", std::make_shared<IntStat>(0, IntMax, 0));
    stats->Add("PlayerLevel", std::make_shared<IntStat>(1, IntMax, 1));
    stats->Add("FirstLevelCompleted", std::make_shared<BoolStat>(false));
    stats->Add("Vibration", std::make_shared<BoolStat>(true));
    return stats;
}

// Holds a double, which the preferences store has no slot for; writes use the base form.
class RatioStat : public BaseStat {
public:
    std::type_index GetStatType() const override { return typeid(double); }
    std::string GetStatTypeName() const override { return TypeNameOf<double>(); }

protected:
    std::any GetValue(std::type_index type, TypeNameFn) const override {
        ValidateType(type);
        return 0.5;
    }
};

class StatsFixture : public TestSupport::EngineTest {
protected:
    void SetUp() override {
        _debugWas = KavroLog::KavLog::IsDebugModeOn.load();
        KavroLog::KavLog::IsDebugModeOn = true;
    }
    void TearDown() override { KavroLog::KavLog::IsDebugModeOn = _debugWas; }

    Platform::EngineLog::Capture log;

private:
    bool _debugWas = false;
};

} // namespace StatsTest
