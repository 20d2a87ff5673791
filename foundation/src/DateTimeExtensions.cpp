#include "foundation/DateTimeExtensions.h"

namespace KavroUtils {

DateTime DateTimeExtensions::FromUnixTimestamp(int32_t seconds) {
    if (seconds <= 0) return DateTime::MinValue;
    return DateTime::UnixEpoch.AddSeconds(static_cast<double>(seconds));
}

DateTime DateTimeExtensions::FromUnixTimestamp(int64_t milliseconds) {
    if (milliseconds <= 0) return DateTime::MinValue;
    return DateTime::UnixEpoch.AddMilliseconds(static_cast<double>(milliseconds));
}

} // namespace KavroUtils
