#include "stats/PlayerStats.h"

#include <sstream>
#include <stdexcept>
#include <typeindex>

#include "foundation/CoroutineController.h"
#include "foundation/DateTime.h"
#include "platform/core/Engine.h"
#include "platform/os/Preferences.h"
#include "stats/BoolStat.h"
#include "stats/DateStat.h"
#include "stats/FloatStat.h"
#include "stats/IntStat.h"
#include "stats/LongStat.h"
#include "stats/StringStat.h"

namespace Plugins::TovStats {

using namespace ::Tovarel::Plugins::TovStats::Models;
using KavroUtils::DateTime;
using Platform::Preferences;

namespace {

std::string Text(int32_t value) { return std::to_string(value); }
std::string Text(int64_t value) { return std::to_string(value); }
std::string Text(bool value) { return value ? "True" : "False"; }
std::string Text(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string WrongType(const BaseStat& stat) {
    return "Wrong Type " + stat.GetStatTypeName() + " in default player data dictionary ";
}

// Lists, dictionaries and observable records persist as their JSON text.
bool IsStructured(const BaseStat& stat) {
    const std::string name = stat.GetStatTypeName();
    return name.find("ObservableList") != std::string::npos || name.find("ObservableDict") != std::string::npos ||
           stat.HoldsObservableModel();
}

// A stat that claims a ranged type but is not the matching class cannot be rebuilt.
template <class Ranged>
const Ranged& As(const BaseStat& stat) {
    const auto* ranged = dynamic_cast<const Ranged*>(&stat);
    if (!ranged) throw InvalidCastException();
    return *ranged;
}

// Puts the stored value of entry `index` in its place (a new stat; structured ones rebuild
// their content in place). The value is taken as stored: no clamping, not dirty.
void LoadStat(KavroLog::KavLog& log, StatCatalogue& stats, size_t index) {
    const std::string key = stats.EntryAt(index).first;
    const StatCatalogue::StatPtr stat = stats.EntryAt(index).second;
    const std::type_index type = stat->GetStatType();
    log.Debug("Populating " + key);

    std::string loaded;
    bool longForm = false; // the 64-bit lines spell "key" in lower case
    if (type == typeid(int32_t)) {
        const auto& defaults = As<IntStat>(*stat);
        const int32_t value = Preferences::GetInt(key);
        stats.Replace(index, std::make_shared<IntStat>(defaults.Min(), defaults.Max(), value));
        loaded = Text(value);
    } else if (type == typeid(float)) {
        const auto& defaults = As<FloatStat>(*stat);
        const float value = Preferences::GetFloat(key);
        stats.Replace(index, std::make_shared<FloatStat>(defaults.Min(), defaults.Max(), value));
        loaded = Text(value);
    } else if (type == typeid(std::string)) {
        loaded = Preferences::GetString(key);
        stats.Replace(index, std::make_shared<StringStat>(loaded));
    } else if (IsStructured(*stat)) {
        loaded = Preferences::GetString(key);
        if (auto* structured = dynamic_cast<StringStat*>(stat.get())) structured->Reconstruct(loaded);
    } else if (type == typeid(bool)) {
        const bool value = Preferences::GetBool(key);
        stats.Replace(index, std::make_shared<BoolStat>(value));
        loaded = Text(value);
    } else if (type == typeid(int64_t)) {
        const auto& defaults = As<LongStat>(*stat);
        const int64_t value = Preferences::GetLong(key);
        stats.Replace(index, std::make_shared<LongStat>(defaults.Min(), defaults.Max(), value));
        loaded = Text(value);
        longForm = true;
    } else if (type == typeid(DateTime)) {
        const int64_t ticks = Preferences::GetLong(key);
        stats.Replace(index, std::make_shared<DateStat>(ticks));
        loaded = DateTime::FromTicks(ticks).ToIso8601();
        longForm = true;
    } else {
        throw InvalidCastException(WrongType(*stat));
    }
    log.Debug("Value " + loaded + (longForm ? " with key " : " with Key ") + key + " Loaded");
}

// False when the preferences store could not commit the value (it has logged why).
bool SaveStat(KavroLog::KavLog& log, const std::string& key, const BaseStat& stat) {
    const std::type_index type = stat.GetStatType();
    std::string saved;
    bool written = false;
    if (type == typeid(int32_t)) {
        const auto value = stat.Get<int32_t>();
        written = Preferences::SetInt(key, value);
        saved = Text(value);
    } else if (type == typeid(float)) {
        const auto value = stat.Get<float>();
        written = Preferences::SetFloat(key, value);
        saved = Text(value);
    } else if (type == typeid(std::string)) {
        saved = stat.Get<std::string>();
        written = Preferences::SetString(key, saved);
    } else if (IsStructured(stat)) {
        const auto* structured = dynamic_cast<const StringStat*>(&stat);
        if (!structured) return true; // nothing of it to keep
        saved = structured->Current();
        written = Preferences::SetString(key, saved);
    } else if (type == typeid(bool)) {
        const auto value = stat.Get<bool>();
        written = Preferences::SetBool(key, value);
        saved = Text(value);
    } else if (type == typeid(int64_t)) {
        const auto value = stat.Get<int64_t>();
        written = Preferences::SetLong(key, value);
        saved = Text(value);
    } else if (type == typeid(DateTime)) {
        // The tick count as held: a loaded value outside the date range is written back unchanged.
        const auto* date = dynamic_cast<const DateStat*>(&stat);
        const int64_t ticks = date ? date->Current() : stat.Get<DateTime>().Ticks();
        written = Preferences::SetLong(key, ticks);
        saved = Text(ticks);
    } else {
        throw InvalidCastException(WrongType(stat));
    }
    if (!written) return false;
    log.Debug("Value " + saved + " with Key " + key + " Saved");
    return true;
}

} // namespace

namespace {
// The store of this run of the engine.
struct PlayerStatsStore : Detail::StatStore {
    PlayerStatsStore() : StatStore("PlayerStats") {}
};
} // namespace

Detail::StatStore& PlayerStats::Store() { return Platform::Service<PlayerStatsStore>(); }

void PlayerStats::Initialize(std::shared_ptr<StatCatalogue> stats) {
    if (!stats) throw std::invalid_argument("PlayerStats::Initialize needs a catalogue.");
    Detail::StatStore& store = Store();
    store.Stats = stats;
    Preferences::Transaction seeding; // a first run writes every default in one commit
    for (size_t i = 0; i < stats->Count(); ++i) {
        const std::string& key = stats->EntryAt(i).first;
        if (Preferences::HasKey(key)) LoadStat(store.Log, *stats, i);
        else if (!SaveStat(store.Log, key, *stats->EntryAt(i).second))
            stats->EntryAt(i).second->SetIsDirty(true); // the default is written again by the next save
    }
    seeding.Commit();
    KavroCoroutine::CoroutineController::StartCoroutine(SaveTimerCoroutine(SaveIntervalSeconds).DeclaredBy("PlayerStats"));
}

bool PlayerStats::HasStat(const std::string& key) {
    const Detail::StatStore& store = Store();
    return store.Stats && store.Stats->Contains(key); // no catalogue yet holds no stat
}

void PlayerStats::SaveDirtyStats() {
    Detail::StatStore& store = Store();
    store.Catalogue(); // fails while there is none
    const std::shared_ptr<StatCatalogue> stats = store.Stats; // kept alive for the whole walk
    // One commit for the whole pass (and part of the caller's, when it has one open): the stats
    // that changed together are stored together. A commit the store cannot make keeps the values
    // in the store, which commits them with the next change (UnsavedStats names them meanwhile).
    Preferences::Transaction save;
    for (size_t i = 0; i < stats->Count(); ++i) {
        const auto [key, stat] = stats->EntryAt(i);
        if (!stat->IsDirty()) continue;
        // A value the store could not keep stays dirty: the next save (and the one on quit) tries
        // again. The rest of this pass is left for then too: a store that refused one write
        // (locked, full, read-only) refuses the next, and each try may wait out the busy time-out.
        if (!SaveStat(store.Log, key, *stat)) {
            store.Log.Error(key + " could not be saved; it and every other changed stat are kept in memory and "
                                  "saved again later.",
                            "SaveTimerCoroutine");
            return;
        }
        stat->SetIsDirty(false);
        store.Log.Debug(" " + key + " stat saved as " + stat->GetStatTypeName(), "SaveTimerCoroutine");
    }
}

std::vector<std::string> PlayerStats::UnsavedStats() {
    std::vector<std::string> keys;
    const std::shared_ptr<StatCatalogue> stats = Store().Stats;
    if (!stats) return keys;
    const Platform::PrefsStore& prefs = Preferences::Store();
    for (size_t i = 0; i < stats->Count(); ++i) {
        const auto& [key, stat] = stats->EntryAt(i);
        if (stat->IsDirty() || prefs.HasUncommittedChange(key)) keys.push_back(key);
    }
    return keys;
}

KavroLog::KavLog& PlayerStats::Log() { return Store().Log; }

std::shared_ptr<StatCatalogue> PlayerStats::Stats() { return Store().Stats; }

Platform::Routine PlayerStats::SaveTimerCoroutine(float waitTime) {
    for (;;) {
        SaveDirtyStats();
        co_yield Platform::WaitForSecondsRealtime(waitTime);
    }
}

} // namespace Plugins::TovStats
