#pragma once
// A 32-bit integer between Min and Max. Writes clamp; construction does not, so a stored value
// outside the bounds stays as it is until the next write.
#include <cstdint>

#include "stats/BaseStat.h"

namespace Tovarel::Plugins::TovStats::Models {

class IntStat : public BaseStat {
public:
    IntStat(int32_t min, int32_t max, int32_t current) : _min(min), _max(max), _current(current) {}
    IntStat(int32_t min, int32_t max) : IntStat(min, max, min) {}

    int32_t Min() const { return _min; }
    int32_t Max() const { return _max; }
    int32_t Current() const { return _current; }

    std::type_index GetStatType() const override { return typeid(int32_t); }
    std::string GetStatTypeName() const override { return TypeNameOf<int32_t>(); }

protected:
    std::any GetValue(std::type_index type, TypeNameFn typeName) const override;
    bool SetValue(std::type_index type, TypeNameFn typeName, std::any value) override;

private:
    int32_t _min;
    int32_t _max;
    int32_t _current;
};

} // namespace Tovarel::Plugins::TovStats::Models
