/*
 * Gives the in-memory stats a single store of their own, created on first use and cleared by an
 * engine reset callback.
 */
#include "stats/TempStats.h"

#include "platform/core/Engine.h"

namespace Plugins::TovStats {

Detail::StatStore& TempStats::Store() {
    // Never deleted, so the pointer captured by the callback stays valid.
    static Detail::StatStore* store = [] {
        auto* created = new Detail::StatStore("TempStats");
        Platform::Engine::OnReset([created] { created->Reset(); });
        return created;
    }();
    return *store;
}

void TempStats::Initialize(std::shared_ptr<StatCatalogue> stats) { Store().Stats = std::move(stats); }

KavroLog::KavLog& TempStats::Log() { return Store().Log; }

std::shared_ptr<StatCatalogue> TempStats::Stats() { return Store().Stats; }

} // namespace Plugins::TovStats
