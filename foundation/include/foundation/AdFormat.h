#pragma once
// The kinds of advertisement the service layer reports on.
#include <cstdint>

namespace KavroUtils::Models {

enum class AdFormat : int32_t {
    None = 0,
    Banner = 1,
    Interstitial = 2,
    RewardedVideo = 3,
    Native = 4,
};

} // namespace KavroUtils::Models
