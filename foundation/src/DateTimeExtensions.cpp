/*
 * Turns Unix timestamps into DateTime values, with zero and negative input mapped to MinValue
 * rather than to the epoch or earlier dates.
 */
#include "foundation/DateTimeExtensions.h"

#include <limits>

namespace KavroUtils {

DateTime DateTimeExtensions::FromUnixSeconds(int64_t seconds) {
    if (seconds <= 0) return DateTime::MinValue;
    // Keeps the multiplication by 1000 from overflowing.
    if (seconds > std::numeric_limits<int64_t>::max() / 1000) return DateTime::MaxValue;
    return FromUnixMilliseconds(seconds * 1000);
}

DateTime DateTimeExtensions::FromUnixMilliseconds(int64_t milliseconds) {
    if (milliseconds <= 0) return DateTime::MinValue;
    return DateTime::UnixEpoch.AddMilliseconds(static_cast<double>(milliseconds));
}

} // namespace KavroUtils
