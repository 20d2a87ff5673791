#pragma once
// The player's persistent stats. The game hands over its catalogue once at start-up; from then on
// every read and write goes through here by key. Changed (dirty) stats are written to the
// preferences store every 15 s of real time and whenever the owner calls SaveDirtyStats (on
// pause and quit); between saves they live only in memory.
//
// Failures are exceptions, all StatException (see StatExceptions.h): Get and Set log
// "<key> does NOT exist in DefaultPlayerStats." and rethrow KeyNotFoundException (unknown key) or
// StatsNotInitializedException (no catalogue yet); for a stat of another type they log
// "<key> holds <type>; it cannot be read as <T>." (or "written from") and rethrow
// InvalidCastException. Numbers are converted to the stat's own number type (see BaseStat::Set).
// Before Initialize every operation but HasStat throws StatsNotInitializedException.
// Main thread only.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/KavLog.h"
#include "platform/core/Routine.h"
#include "stats/StatCatalogue.h"
#include "stats/StatStore.h"

namespace Plugins::TovStats {

class PlayerStats {
public:
    PlayerStats() = delete;

    static constexpr float SaveIntervalSeconds = 15;

    // Keeps the catalogue, loads each entry the preferences store holds (replacing it in the
    // catalogue by a stat holding the stored value, unclamped and not dirty) and seeds the store
    // with the default of every other entry; then starts the periodic save, whose first pass runs
    // on the next frame. A second call keeps the new catalogue; its save routine is refused as
    // already running and the first one goes on saving the new catalogue.
    // Throws InvalidCastException "Wrong Type {0} in default player data dictionary " for an
    // entry of a type the store cannot keep (entries before it are already loaded or seeded), and
    // std::invalid_argument for an empty pointer.
    static void Initialize(std::shared_ptr<StatCatalogue> stats);

    // False before Initialize as well.
    static bool HasStat(const std::string& key);

    template <class T>
    static T Get(const std::string& key) {
        return Store().Get<T>(key, true);
    }
    template <class T>
    static void Set(const std::string& key, T value) {
        Store().Set(key, std::move(value));
    }

    // Bounds of a ranged stat: T int32_t for an IntStat, float for a FloatStat, int64_t for a
    // LongStat. Any other T throws CustomStatException "Given Type: {0} is NOT numerical"; a stat
    // of another kind throws InvalidCastException.
    template <class T>
    static T GetMin(const std::string& key) {
        return Store().Bound<T>(key, true);
    }
    template <class T>
    static T GetMax(const std::string& key) {
        return Store().Bound<T>(key, false);
    }

    // Writes every dirty stat to the preferences store, all in one transaction (which joins the
    // caller's, when one is open, so that other values written with them commit with them), and
    // clears its flag. A stat the store could not write (a lock held beyond the busy wait, a
    // full disk, a read-only file) keeps its flag, with an error line, and is written again by
    // the next call; values the store took but could not commit are kept by the store, which
    // commits them with its next change (the next call at the latest).
    static void SaveDirtyStats();
    // Keys of the stats that hold changes the preferences store has not committed yet (dirty, or
    // kept by the store after a failed commit), in catalogue order; empty before Initialize.
    // What the owner checks after its last save.
    static std::vector<std::string> UnsavedStats();

    // The store's logger ("PlayerStats", threshold Info); its owner may change the threshold.
    static KavroLog::KavLog& Log();
    // The catalogue in use; empty before Initialize.
    static std::shared_ptr<StatCatalogue> Stats();

private:
    static Detail::StatStore& Store();
    static Platform::Routine SaveTimerCoroutine(float waitTime);
};

} // namespace Plugins::TovStats
