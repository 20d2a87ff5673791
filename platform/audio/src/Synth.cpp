/*
 * Makes sound effects as float buffers: Tone and Noise return new ones, while Envelope, MixInto
 * and Normalize change one in place, so a sound is built by chaining them. Count turns durations
 * into sample counts, and a duration or rate that is not positive gives an empty buffer, or no
 * attack. MixInto does not clamp, so layered sounds can exceed 1 until Normalize rescales them.
 */
#include "platform/audio/Synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Platform::Audio::Synth {

namespace {

size_t Count(int sampleRate, double seconds) {
    return seconds > 0 && sampleRate > 0 ? static_cast<size_t>(seconds * sampleRate) : 0;
}

// splitmix64: tiny, and the same on every platform.
uint64_t Next(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

std::vector<float> Tone(int sampleRate, double seconds, Wave wave, double startHz, double endHz) {
    const size_t n = Count(sampleRate, seconds);
    std::vector<float> out(n);
    double phase = 0;
    // The sweep multiplies by a ratio, so both ends must be positive; otherwise the pitch holds at
    // startHz. From 400 to 100 Hz the ratio is 0.25, and halfway through the tone is at 400 *
    // 0.25^0.5 = 200 Hz.
    const double ratio = startHz > 0 && endHz > 0 ? endHz / startHz : 1.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n);
        const double hz = startHz * std::pow(ratio, t);
        // Phase is summed step by step, in cycles from 0 to 1, so the wave has no jumps while the
        // frequency changes.
        phase += hz / sampleRate;
        phase -= std::floor(phase);
        double v = 0;
        switch (wave) {
        case Wave::Sine: v = std::sin(2 * std::numbers::pi * phase); break;
        case Wave::Square: v = phase < 0.5 ? 1.0 : -1.0; break;
        case Wave::Saw: v = 2 * phase - 1; break;
        case Wave::Triangle: v = 1 - 4 * std::abs(phase - 0.5); break;
        }
        out[i] = static_cast<float>(v);
    }
    return out;
}

std::vector<float> Noise(int sampleRate, double seconds, uint64_t seed, double smoothing) {
    const size_t n = Count(sampleRate, seconds);
    std::vector<float> out(n);
    uint64_t state = seed;
    // At 1 the filter would let no noise in and y would stay 0, hence the cap.
    const double a = std::clamp(smoothing, 0.0, 0.999);
    double y = 0;
    for (size_t i = 0; i < n; ++i) {
        // The top 53 bits fit a double exactly, so white runs from -1 to just under 1.
        const double white = static_cast<double>(Next(state) >> 11) / static_cast<double>(1ull << 53) * 2 - 1;
        y = a * y + (1 - a) * white;
        out[i] = static_cast<float>(y);
    }
    return out;
}

void Envelope(std::vector<float>& samples, int sampleRate, double attackSeconds, double decayPower) {
    const size_t n = samples.size();
    const size_t attack = std::min(n, Count(sampleRate, attackSeconds));
    for (size_t i = 0; i < n; ++i) {
        double g;
        if (i < attack) g = static_cast<double>(i) / static_cast<double>(attack);
        else {
            // With 100 samples and an attack of 20, sample 60 has t = 0.5; a decayPower of 2 gives
            // it a gain of 0.25.
            const double t = static_cast<double>(i - attack) / static_cast<double>(std::max<size_t>(1, n - attack));
            g = std::pow(1 - t, decayPower);
        }
        samples[i] = static_cast<float>(samples[i] * g);
    }
}

void MixInto(std::vector<float>& a, const std::vector<float>& b, float gain, size_t offset) {
    if (a.size() < offset + b.size()) a.resize(offset + b.size(), 0.0f);
    for (size_t i = 0; i < b.size(); ++i) a[offset + i] += gain * b[i];
}

void Normalize(std::vector<float>& samples, float peak) {
    float loudest = 0;
    for (float s : samples) loudest = std::max(loudest, std::abs(s));
    // Silence has no peak to scale from and would divide by zero, so it is left as it is.
    if (loudest <= 0) return;
    for (float& s : samples) s *= peak / loudest;
}

} // namespace Platform::Audio::Synth
