#pragma once
// Stats that live only in memory, with the reads and writes of PlayerStats and no persistence.
// Get passes failures on without a log line; Set logs "<key> does NOT exist in
// DefaultPlayerStats." and rethrows, as PlayerStats does.
#include <memory>
#include <string>
#include <utility>

#include "foundation/KavLog.h"
#include "stats/StatCatalogue.h"
#include "stats/StatStore.h"

namespace Plugins::TovStats {

class TempStats {
public:
    TempStats() = delete;

    // Only keeps the catalogue (an empty pointer makes it absent again).
    static void Initialize(std::shared_ptr<StatCatalogue> stats);

    template <class T>
    static T Get(const std::string& key) {
        return Store().Get<T>(key, false);
    }
    template <class T>
    static void Set(const std::string& key, T value) {
        Store().Set(key, std::move(value));
    }
    template <class T>
    static T GetMin(const std::string& key) {
        return Store().Bound<T>(key, true);
    }
    template <class T>
    static T GetMax(const std::string& key) {
        return Store().Bound<T>(key, false);
    }

    // Its own logger, also named "PlayerStats" with threshold Info.
    static KavroLog::KavLog& Log();
    static std::shared_ptr<StatCatalogue> Stats();

private:
    static Detail::StatStore& Store();
};

} // namespace Plugins::TovStats
