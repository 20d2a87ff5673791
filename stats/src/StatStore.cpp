/*
 * Shared state behind a stat store: a catalogue that may be absent, a logger, and the store name
 * used in the error for a missing catalogue.
 */
#include "stats/StatStore.h"

namespace Plugins::TovStats::Detail {

namespace {
// Both stores log under the persistent store's name.
constexpr const char* LoggerName = "PlayerStats";
constexpr KavroLog::DebugLevels LoggerLevel = KavroLog::DebugLevels::Info;
} // namespace

StatStore::StatStore(std::string storeName) : Log(LoggerName, LoggerLevel), _storeName(std::move(storeName)) {}

StatCatalogue& StatStore::Catalogue() const {
    if (!Stats) throw StatsNotInitializedException(_storeName);
    return *Stats;
}

// Replacing the logger also drops settings changed on the old one. The store object itself stays,
// so references to it remain valid.
void StatStore::Reset() {
    Stats.reset();
    Log = KavroLog::KavLog(LoggerName, LoggerLevel);
}

void StatStore::LogMissing(const std::string& key) const { Log.Error(key + " does NOT exist in DefaultPlayerStats."); }

// A missing catalogue or key falls back to "another type", so reporting one error does not raise a
// second.
void StatStore::LogWrongType(const std::string& key, const char* access, const std::string& requested) const {
    const StatCatalogue::StatPtr stat = Stats ? Stats->Find(key) : nullptr;
    const std::string held = stat ? stat->GetStatTypeName() : std::string("another type");
    Log.Error(key + " holds " + held + "; it cannot be " + access + " " + requested + ".");
}

} // namespace Plugins::TovStats::Detail
