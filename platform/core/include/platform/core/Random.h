#pragma once
// Seeded random draws. Every random draw of the game goes through here, so a run is the same for
// the same seed on every machine (the mapping from the generator's bits is our own, not the
// standard library's implementation-defined distributions). The generator is the running
// engine's, seeded with the engine's seed when it starts.
#include <cstdint>

namespace Platform {

class Random {
public:
    static void InitState(uint64_t seed);
    static uint64_t NextBits();
    // Integer in [minInclusive, maxExclusive); min when the range is empty.
    static int32_t Range(int32_t minInclusive, int32_t maxExclusive);
    // Float in [minInclusive, maxInclusive].
    static float Range(float minInclusive, float maxInclusive);
    static float Value(); // [0, 1]
};

} // namespace Platform
