#include "stats/FloatStat.h"

#include <cmath>
#include <limits>

namespace Tovarel::Plugins::TovStats::Models {

std::any FloatStat::GetValue(std::type_index type, TypeNameFn) const {
    ValidateType(type);
    return _current;
}

bool FloatStat::SetValue(std::type_index type, TypeNameFn, std::any value) {
    ValidateType(type);
    const float requested = std::any_cast<float>(value);
    const float next = requested < _min ? _min : requested > _max ? _max : requested;
    // Only a difference of at least the smallest positive float counts; a NaN never does.
    if (!(std::fabs(next - _current) >= std::numeric_limits<float>::denorm_min())) return false;
    _current = next;
    SetIsDirty(true);
    return true;
}

} // namespace Tovarel::Plugins::TovStats::Models
