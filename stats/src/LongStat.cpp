#include "stats/LongStat.h"

#include <algorithm>

namespace Tovarel::Plugins::TovStats::Models {

std::any LongStat::GetValue(std::type_index type, TypeNameFn) const {
    ValidateType(type);
    return _current;
}

bool LongStat::SetValue(std::type_index type, TypeNameFn, std::any value) {
    ValidateType(type);
    // Max wins over Min when the bounds are inverted (unlike IntStat, where Min does).
    const int64_t next = std::min(std::max(_min, std::any_cast<int64_t>(value)), _max);
    if (next == _current) return false;
    _current = next;
    SetIsDirty(true);
    return true;
}

} // namespace Tovarel::Plugins::TovStats::Models
