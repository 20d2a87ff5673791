/*
 * Typed access to a 32-bit value, with writes limited to the range.
 */
#include "stats/IntStat.h"

namespace Tovarel::Plugins::TovStats::Models {

std::any IntStat::GetValue(std::type_index type, TypeNameFn) const {
    ValidateType(type);
    return _current;
}

bool IntStat::SetValue(std::type_index type, TypeNameFn, std::any value) {
    ValidateType(type);
    const int32_t requested = std::any_cast<int32_t>(value);
    // Min is tested first: with inverted bounds such as _min 10 and _max 5, a request of 7 gives
    // 10 while 12 gives 5.
    const int32_t next = requested < _min ? _min : requested > _max ? _max : requested;
    if (next == _current) return false;
    _current = next;
    SetIsDirty(true);
    return true;
}

} // namespace Tovarel::Plugins::TovStats::Models
