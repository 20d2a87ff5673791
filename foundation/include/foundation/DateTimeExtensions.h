#pragma once
// Conversions from Unix timestamps as the service layer receives them: 32-bit counts of seconds
// and 64-bit counts of milliseconds.
#include <cstdint>

#include "foundation/DateTime.h"

namespace KavroUtils {

class DateTimeExtensions {
public:
    DateTimeExtensions() = delete;

    // Seconds since 1970-01-01 00:00:00 UTC. 0 or less means "never set" and gives MinValue.
    static DateTime FromUnixTimestamp(int32_t seconds);
    // Milliseconds since 1970-01-01 00:00:00 UTC. 0 or less gives MinValue; a count past
    // 9999-12-31 gives MaxValue.
    static DateTime FromUnixTimestamp(int64_t milliseconds);
};

} // namespace KavroUtils
