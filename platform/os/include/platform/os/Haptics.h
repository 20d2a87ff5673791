#pragma once
// The phone's vibration motor. The browser build asks the page (navigator.vibrate, where the
// browser has it); a simulated phone (Device::SimulatePlatform) keeps every call for this run of
// the engine, so a test can see what a phone would have felt; a desktop has no motor and does
// nothing. Whether the player wants it at all is the game's switch, not this layer's.
#include <cstdint>
#include <span>

namespace Platform {

class Haptics {
public:
    Haptics() = delete;

    // The longest pulse a call asks for; longer requests are cut to it.
    static constexpr int32_t MaximumMilliseconds = 1000;

    // One pulse of `milliseconds` (1..MaximumMilliseconds); false when nothing can vibrate here
    // or the request is empty.
    static bool Vibrate(int32_t milliseconds);

    // The pulses a simulated phone was asked for in this run of the engine, in order (empty on a
    // desktop or with no engine running).
    static std::span<const int32_t> Recorded();
};

} // namespace Platform
