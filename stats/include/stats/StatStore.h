#pragma once
// What PlayerStats and TempStats share: the catalogue, the logger and the typed access by key.
// Each of the two stores owns one of these; the engine's reset empties it again.
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/KavLog.h"
#include "stats/CustomStatException.h"
#include "stats/FloatStat.h"
#include "stats/IntStat.h"
#include "stats/LongStat.h"
#include "stats/StatCatalogue.h"
#include "stats/StatExceptions.h"

namespace Plugins::TovStats::Detail {

class StatStore {
public:
    explicit StatStore(std::string storeName);

    // Absent until Initialize.
    std::shared_ptr<StatCatalogue> Stats;
    KavroLog::KavLog Log;

    // The catalogue; throws StatsNotInitializedException while there is none.
    StatCatalogue& Catalogue() const;
    // Throws as Catalogue, and KeyNotFoundException for an unknown key.
    StatCatalogue::StatPtr Require(const std::string& key) const { return Catalogue().At(key); }

    // Back to the state before Initialize.
    void Reset();

    template <class T>
    T Get(const std::string& key, bool logFailure) const {
        try {
            return Require(key)->template Get<T>();
        } catch (const ::Tovarel::Plugins::TovStats::Models::InvalidCastException&) {
            if (logFailure) LogWrongType(key, "read as", ::Tovarel::Plugins::TovStats::Models::TypeNameOf<std::remove_cvref_t<T>>());
            throw;
        } catch (...) {
            if (logFailure) LogMissing(key);
            throw;
        }
    }

    template <class T>
    void Set(const std::string& key, T value) const {
        try {
            Require(key)->Set(std::move(value));
        } catch (const ::Tovarel::Plugins::TovStats::Models::InvalidCastException&) {
            LogWrongType(key, "written from", ::Tovarel::Plugins::TovStats::Models::TypeNameOf<std::decay_t<T>>());
            throw;
        } catch (...) {
            LogMissing(key);
            throw;
        }
    }

    // Min or Max of a ranged stat: T int32_t asks an IntStat, float a FloatStat, int64_t a LongStat.
    template <class T>
    T Bound(const std::string& key, bool min) const {
        using namespace ::Tovarel::Plugins::TovStats::Models;
        if constexpr (std::is_same_v<T, int32_t>) return BoundOf<IntStat>(key, min);
        else if constexpr (std::is_same_v<T, float>) return BoundOf<FloatStat>(key, min);
        else if constexpr (std::is_same_v<T, int64_t>) return BoundOf<LongStat>(key, min);
        else throw CustomStatException("Given Type: " + TypeNameOf<T>() + " is NOT numerical");
    }

private:
    template <class Ranged>
    decltype(std::declval<const Ranged&>().Min()) BoundOf(const std::string& key, bool min) const {
        const StatCatalogue::StatPtr stat = Require(key);
        const auto* ranged = dynamic_cast<const Ranged*>(stat.get());
        if (!ranged) throw ::Tovarel::Plugins::TovStats::Models::InvalidCastException();
        return min ? ranged->Min() : ranged->Max();
    }

    // "<key> does NOT exist in DefaultPlayerStats." for a key the catalogue lacks (or no catalogue).
    void LogMissing(const std::string& key) const;
    // "<key> holds Int32; it cannot be read as Single." for a stat of another type.
    void LogWrongType(const std::string& key, const char* access, const std::string& requested) const;

    std::string _storeName;
};

} // namespace Plugins::TovStats::Detail
