#pragma once
// Small building blocks for sound effects made at start instead of shipped as files: tones with a
// pitch sweep, filtered noise, envelopes. Noise comes from a seeded generator of our own, so the
// same seed gives the same samples on every machine.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Platform::Audio::Synth {

enum class Wave { Sine, Square, Saw, Triangle };

// A tone sweeping from `startHz` to `endHz` (exponentially) over `seconds`.
std::vector<float> Tone(int sampleRate, double seconds, Wave wave, double startHz, double endHz);

// White noise, low-passed by a one-pole filter (`smoothing` 0: white, towards 1: darker).
std::vector<float> Noise(int sampleRate, double seconds, uint64_t seed, double smoothing = 0.0);

// Shapes a sound in place: linear attack, then exponential decay to silence by the end.
void Envelope(std::vector<float>& samples, int sampleRate, double attackSeconds, double decayPower);

// Adds `b` scaled by `gain` into `a`, starting at sample `offset` (grows `a` when needed).
void MixInto(std::vector<float>& a, const std::vector<float>& b, float gain, size_t offset = 0);

// Scales so that the loudest sample is `peak`.
void Normalize(std::vector<float>& samples, float peak);

} // namespace Platform::Audio::Synth
