#pragma once
// Conversions from Unix timestamps as the service layer receives them: 32-bit counts of seconds
// and 64-bit counts of milliseconds.
#include <cstdint>

#include "foundation/DateTime.h"

namespace KavroUtils {

class DateTimeExtensions {
public:
    DateTimeExtensions() = delete;

    // Seconds since 1970-01-01 00:00:00 UTC. 0 or less means "never set" and gives MinValue; a
    // count past 9999-12-31 gives MaxValue.
    static DateTime FromUnixSeconds(int64_t seconds);
    // Milliseconds since 1970-01-01 00:00:00 UTC, bounded the same way.
    static DateTime FromUnixMilliseconds(int64_t milliseconds);

    // The unit of these two follows the argument's type (a bare 1000 is an int: seconds), which
    // is easy to get wrong: say the unit with the two above.
    [[deprecated("the unit follows the argument's type: use FromUnixSeconds")]] static DateTime
    FromUnixTimestamp(int32_t seconds) {
        return FromUnixSeconds(seconds);
    }
    [[deprecated("the unit follows the argument's type: use FromUnixMilliseconds")]] static DateTime
    FromUnixTimestamp(int64_t milliseconds) {
        return FromUnixMilliseconds(milliseconds);
    }
};

} // namespace KavroUtils
