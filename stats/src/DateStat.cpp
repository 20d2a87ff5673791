/*
 * Holds a date as a tick count and converts to or from DateTime at each typed access.
 */
#include "stats/DateStat.h"

#include <algorithm>

namespace Tovarel::Plugins::TovStats::Models {

using KavroUtils::DateTime;

std::any DateStat::GetValue(std::type_index type, TypeNameFn) const {
    ValidateType(type);
    return DateTime::FromTicks(_current);
}

bool DateStat::SetValue(std::type_index type, TypeNameFn, std::any value) {
    ValidateType(type);
    // Max is applied last, so with _min 10 and _max 5 any request ends at 5.
    const int64_t next = std::min(std::max(_min, std::any_cast<DateTime>(value).Ticks()), _max);
    if (next == _current) return false;
    _current = next;
    SetIsDirty(true);
    return true;
}

} // namespace Tovarel::Plugins::TovStats::Models
