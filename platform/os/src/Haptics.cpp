#include "platform/os/Haptics.h"

#include <algorithm>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/os/Device.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>

// Browsers without a motor, or that refuse without a recent tap, answer false or lack the call.
EM_JS(int, roofshot_vibrate, (int milliseconds), {
    if (typeof navigator === "undefined" || typeof navigator.vibrate !== "function") return 0;
    try {
        return navigator.vibrate(milliseconds) ? 1 : 0;
    } catch (e) {
        return 0;
    }
});
#endif

namespace Platform {

namespace {
struct HapticPulses { // what a simulated phone was asked to play in this run
    std::vector<int32_t> milliseconds;
};
} // namespace

bool Haptics::Vibrate(int32_t milliseconds) {
    if (milliseconds <= 0) return false;
    milliseconds = std::min(milliseconds, MaximumMilliseconds);
    if (Device::SimulatedPlatform()) {
        if (!Engine::Current()) return false;
        Service<HapticPulses>().milliseconds.push_back(milliseconds);
        return true;
    }
#ifdef __EMSCRIPTEN__
    return roofshot_vibrate(milliseconds) != 0;
#else
    return false;
#endif
}

std::span<const int32_t> Haptics::Recorded() {
    const HapticPulses* pulses = FindService<HapticPulses>();
    return pulses ? std::span<const int32_t>(pulses->milliseconds) : std::span<const int32_t>();
}

} // namespace Platform
