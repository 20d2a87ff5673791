#pragma once
// A 64-bit integer between Min and Max. Writes clamp; construction does not, so a stored value
// outside the bounds stays as it is until the next write.
#include <cstdint>

#include "stats/BaseStat.h"

namespace Tovarel::Plugins::TovStats::Models {

class LongStat : public BaseStat {
public:
    LongStat(int64_t min, int64_t max, int64_t current) : _min(min), _max(max), _current(current) {}
    LongStat(int64_t min, int64_t max) : LongStat(min, max, min) {}

    int64_t Min() const { return _min; }
    int64_t Max() const { return _max; }
    int64_t Current() const { return _current; }

    std::type_index GetStatType() const override { return typeid(int64_t); }
    std::string GetStatTypeName() const override { return TypeNameOf<int64_t>(); }

protected:
    std::any GetValue(std::type_index type, TypeNameFn typeName) const override;
    bool SetValue(std::type_index type, TypeNameFn typeName, std::any value) override;

private:
    int64_t _min;
    int64_t _max;
    int64_t _current;
};

} // namespace Tovarel::Plugins::TovStats::Models
