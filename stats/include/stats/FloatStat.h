#pragma once
// A 32-bit float between Min and Max. Writes clamp; construction does not, so a stored value
// outside the bounds stays as it is until the next write.
#include <cstdint>

#include "stats/BaseStat.h"

namespace Tovarel::Plugins::TovStats::Models {

class FloatStat : public BaseStat {
public:
    FloatStat(float min, float max, float current) : _min(min), _max(max), _current(current) {}
    FloatStat(float min, float max) : FloatStat(min, max, min) {}

    float Min() const { return _min; }
    float Max() const { return _max; }
    float Current() const { return _current; }

    std::type_index GetStatType() const override { return typeid(float); }
    std::string GetStatTypeName() const override { return TypeNameOf<float>(); }

protected:
    std::any GetValue(std::type_index type, TypeNameFn typeName) const override;
    bool SetValue(std::type_index type, TypeNameFn typeName, std::any value) override;

private:
    float _min;
    float _max;
    float _current;
};

} // namespace Tovarel::Plugins::TovStats::Models
