/*
 * Typed access to a text value, marked dirty only on a real change.
 */
#include "stats/StringStat.h"

namespace Tovarel::Plugins::TovStats::Models {

std::any StringStat::GetValue(std::type_index type, TypeNameFn) const {
    ValidateType(type);
    return _current;
}

bool StringStat::SetValue(std::type_index type, TypeNameFn, std::any value) {
    ValidateType(type);
    // Casting from the moved any takes the string out of it instead of copying the text.
    std::string next = std::any_cast<std::string>(std::move(value));
    if (next == _current) return false;
    _current = std::move(next);
    SetIsDirty(true);
    return true;
}

} // namespace Tovarel::Plugins::TovStats::Models
