/*
 * Produces the engine's random numbers from one generator state held as a service. InitState fills
 * the four state words from a seed, NextBits advances them, and the int and float draws are
 * derived from NextBits. The draws share that state, so the same seed repeats a sequence only if
 * the same calls follow in the same order.
 */
#include "platform/core/Random.h"

#include "platform/core/Engine.h"

namespace Platform {

namespace {
// splitmix64 seeding a xoshiro256** generator.
void Seed(uint64_t (&s)[4], uint64_t seed) {
    // The four inputs differ and the mixing is one-to-one, so at most one word can be zero. A
    // state of four zeros would make NextBits return 0 forever.
    uint64_t x = seed;
    for (auto& v : s) {
        x += 0x9E3779B97F4A7C15ull;
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        v = z ^ (z >> 31);
    }
}

// The running engine's generator; the engine seeds it with its seed when it starts (seed 1
// until then).
struct RandomState {
    uint64_t s[4];
    RandomState() { Seed(s, 1); }
};
RandomState& GetState() { return Service<RandomState>(); }
// k must stay within 1..63, since a shift by 64 is undefined.
uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
} // namespace

void Random::InitState(uint64_t seed) { Seed(GetState().s, seed); }

uint64_t Random::NextBits() {
    auto& s = GetState().s;
    // The result comes from s[1] before the update, and t also needs the old s[1], so both are
    // taken first.
    const uint64_t result = Rotl(s[1] * 5, 7) * 9;
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = Rotl(s[3], 45);
    return result;
}

int32_t Random::Range(int32_t minInclusive, int32_t maxExclusive) {
    // An empty or reversed range returns the minimum without consuming a draw.
    if (maxExclusive <= minInclusive) return minInclusive;
    // Widened to 64 bits because the distance between two int32 values can exceed the int32 range.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
    // Rejection keeps the draw uniform.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    uint64_t r;
    do {
        r = NextBits();
    } while (r >= limit);
    return static_cast<int32_t>(minInclusive + static_cast<int64_t>(r % span));
}

// The top 24 bits fit a float exactly, and dividing by 2^24 - 1 makes both 0 and 1 possible
// results.
float Random::Value() { return static_cast<float>(NextBits() >> 40) / static_cast<float>((1u << 24) - 1); }

float Random::Range(float minInclusive, float maxInclusive) {
    return minInclusive + (maxInclusive - minInclusive) * Value();
}

} // namespace Platform
