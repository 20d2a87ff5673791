/*
 * Typed access to a boolean: reads and writes check the type first, and a write marks the stat
 * dirty only when the value changes.
 */
#include "stats/BoolStat.h"

namespace Tovarel::Plugins::TovStats::Models {

std::any BoolStat::GetValue(std::type_index type, TypeNameFn) const {
    ValidateType(type);
    return _current;
}

bool BoolStat::SetValue(std::type_index type, TypeNameFn, std::any value) {
    ValidateType(type);
    const bool next = std::any_cast<bool>(value);
    if (next == _current) return false;
    _current = next;
    SetIsDirty(true);
    return true;
}

} // namespace Tovarel::Plugins::TovStats::Models
