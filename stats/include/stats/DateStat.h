#pragma once
// A point in time, kept as a tick count (100-ns units since 0001-01-01) so it persists as a 64-bit
// integer. Reads and writes use KavroUtils::DateTime; the bounds are the full date-time range.
#include <cstdint>

#include "foundation/DateTime.h"
#include "stats/BaseStat.h"

namespace Tovarel::Plugins::TovStats::Models {

class DateStat : public BaseStat {
public:
    explicit DateStat(int64_t currentTicks)
        : _min(KavroUtils::DateTime::MinValue.Ticks()), _max(KavroUtils::DateTime::MaxValue.Ticks()),
          _current(currentTicks) {}
    DateStat() : DateStat(KavroUtils::DateTime::MinValue.Ticks()) {}

    int64_t Min() const { return _min; }
    int64_t Max() const { return _max; }
    int64_t Current() const { return _current; }

    std::type_index GetStatType() const override { return typeid(KavroUtils::DateTime); }
    std::string GetStatTypeName() const override { return TypeNameOf<KavroUtils::DateTime>(); }

protected:
    std::any GetValue(std::type_index type, TypeNameFn typeName) const override;
    bool SetValue(std::type_index type, TypeNameFn typeName, std::any value) override;

private:
    int64_t _min;
    int64_t _max;
    int64_t _current;
};

} // namespace Tovarel::Plugins::TovStats::Models
