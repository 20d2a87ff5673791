#include "stats/TempStats.h"

#include "platform/core/Engine.h"

namespace Plugins::TovStats {

namespace {
// The store of this run of the engine.
struct TempStatsStore : Detail::StatStore {
    TempStatsStore() : StatStore("TempStats") {}
};
} // namespace

Detail::StatStore& TempStats::Store() { return Platform::Service<TempStatsStore>(); }

void TempStats::Initialize(std::shared_ptr<StatCatalogue> stats) { Store().Stats = std::move(stats); }

KavroLog::KavLog& TempStats::Log() { return Store().Log; }

std::shared_ptr<StatCatalogue> TempStats::Stats() { return Store().Stats; }

} // namespace Plugins::TovStats
