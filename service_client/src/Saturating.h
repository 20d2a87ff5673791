#pragma once
// Counters and durations that add up over a long life stop at the type's limit instead of
// wrapping round.
#include <cstdint>
#include <limits>

namespace KavroGM::Detail {

inline int32_t SaturatingAdd(int32_t a, int32_t b) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(sum);
}

} // namespace KavroGM::Detail
