/*
 * Synthesises the game's sound clips from tones and noise at the mixer's own sample rate. Make
 * builds one effect per cue by layering shaped pieces and normalising the sum, and EngineHum
 * builds a loop for the car. Build registers them all with the mixer and keeps the returned clips,
 * with the cues indexed by enum value, which is how SoundController finds them again.
 */
#include "game/flow/SoundBank.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/audio/Synth.h"

namespace Game::Scripts::Sound {

const char* SoundCueName(SoundCue cue) {
    // Without a default case, a compiler that checks enum switches can point out a cue that has no
    // name yet. The return after the switch covers values outside the enum.
    switch (cue) {
    case SoundCue::Gunshot: return "gunshot";
    case SoundCue::BulletHit: return "bullet_hit";
    case SoundCue::RagdollFall: return "ragdoll_fall";
    case SoundCue::GlassBreak: return "glass_break";
    case SoundCue::CrateBreak: return "crate_break";
    case SoundCue::CarCrush: return "car_crush";
    case SoundCue::DriftScreech: return "drift_screech";
    case SoundCue::TapTick: return "tap_tick";
    case SoundCue::CoinTick: return "coin_tick";
    case SoundCue::WinStinger: return "win_stinger";
    case SoundCue::LoseStinger: return "lose_stinger";
    case SoundCue::ButtonClick: return "button_click";
    }
    return "unknown";
}

namespace {

using namespace Platform::Audio::Synth;
using Samples = std::vector<float>;

// Every effect's noise has its own seed, so changing one effect leaves the others as they were.
constexpr uint64_t Seed = 0x526f6f6673686f74ull;

// Takes the samples by value, shapes that copy in place and returns it, so that calls can be
// nested around Tone and Noise.
Samples Shaped(Samples s, int rate, double attack, double decay) {
    Envelope(s, rate, attack, decay);
    return s;
}

// Notes one after another, each with a short pluck envelope.
Samples Arpeggio(int rate, std::initializer_list<double> notes, double step, double last, Wave wave) {
    Samples out;
    size_t at = 0;
    size_t i = 0;
    for (double hz : notes) {
        const bool final = ++i == notes.size();
        // Notes before the last sound for 1.6 steps and so overlap the next one: with a step of
        // 0.11 s a note lasts 0.176 s. The last note has its own length and a smaller decay
        // figure.
        Samples note = Shaped(Tone(rate, final ? last : step * 1.6, wave, hz, hz), rate, 0.004, final ? 1.5 : 3.0);
        MixInto(out, note, 1.0f, at);
        // The position is counted in samples: at 48000 Hz a step of 0.11 s moves it by 5280.
        at += static_cast<size_t>(step * rate);
    }
    return out;
}

Samples Make(SoundCue cue, int rate) {
    // Some effects also use the seeds just above their own, up to seed + 4. The stride of 7919
    // keeps those clear of the next cue's seed.
    const uint64_t seed = Seed + static_cast<uint64_t>(cue) * 7919;
    Samples s;
    switch (cue) {
    case SoundCue::Gunshot:
        s = Shaped(Noise(rate, 0.22, seed, 0.05), rate, 0.0005, 7.0);
        MixInto(s, Shaped(Tone(rate, 0.16, Wave::Sine, 140, 45), rate, 0.0005, 3.0), 0.8f);
        // Normalising comes after the last layer, because mixing changes the peak. The figure also
        // sets the balance between cues: 0.7 here against 0.25 for the coin.
        Normalize(s, 0.7f);
        break;
    case SoundCue::BulletHit:
        s = Shaped(Noise(rate, 0.09, seed, 0.35), rate, 0.001, 5.0);
        MixInto(s, Shaped(Tone(rate, 0.07, Wave::Triangle, 900, 300), rate, 0.001, 4.0), 0.5f);
        Normalize(s, 0.5f);
        break;
    case SoundCue::RagdollFall:
        s = Shaped(Noise(rate, 0.3, seed, 0.92), rate, 0.004, 3.0);
        MixInto(s, Shaped(Tone(rate, 0.25, Wave::Sine, 95, 45), rate, 0.002, 2.5), 0.7f);
        Normalize(s, 0.6f);
        break;
    case SoundCue::GlassBreak: {
        s = Shaped(Noise(rate, 0.45, seed, 0.0), rate, 0.001, 4.0);
        const double pings[] = {2600, 3400, 4100, 2900, 3800};
        // The pings start 35 ms apart, the last at 0.14 s, and end by 0.26 s, inside the 0.45 s of
        // noise. Each slides down by 3 %, the first from 2600 to 2522 Hz.
        for (int k = 0; k < 5; ++k)
            MixInto(s, Shaped(Tone(rate, 0.12, Wave::Sine, pings[k], pings[k] * 0.97), rate, 0.001, 3.0), 0.5f,
                    static_cast<size_t>(0.035 * k * rate));
        Normalize(s, 0.6f);
        break;
    }
    case SoundCue::CrateBreak:
        s = Shaped(Noise(rate, 0.3, seed, 0.75), rate, 0.001, 4.0);
        // Four short bursts start at 0.03, 0.075, 0.12 and 0.165 s. Each has its own seed, so they
        // are not copies of one another.
        for (int k = 0; k < 4; ++k)
            MixInto(s, Shaped(Noise(rate, 0.04, seed + 1 + k, 0.5), rate, 0.0005, 3.0), 0.7f, static_cast<size_t>((0.03 + 0.045 * k) * rate));
        MixInto(s, Shaped(Tone(rate, 0.12, Wave::Triangle, 220, 120), rate, 0.001, 3.0), 0.5f);
        Normalize(s, 0.7f);
        break;
    case SoundCue::CarCrush:
        s = Shaped(Noise(rate, 0.6, seed, 0.6), rate, 0.002, 2.0);
        MixInto(s, Shaped(Tone(rate, 0.5, Wave::Saw, 75, 38), rate, 0.002, 2.0), 0.6f);
        MixInto(s, Shaped(Noise(rate, 0.25, seed + 1, 0.1), rate, 0.001, 5.0), 0.5f, static_cast<size_t>(0.08 * rate));
        Normalize(s, 0.8f);
        break;
    case SoundCue::DriftScreech:
        s = Shaped(Tone(rate, 0.9, Wave::Square, 1500, 1050), rate, 0.03, 1.4);
        // This tone starts and ends 30 Hz above the square wave, so the two beat against each
        // other and sound rough.
        MixInto(s, Shaped(Tone(rate, 0.9, Wave::Sine, 1530, 1080), rate, 0.03, 1.4), 0.8f);
        MixInto(s, Shaped(Noise(rate, 0.9, seed, 0.2), rate, 0.03, 1.2), 0.6f);
        Normalize(s, 0.35f);
        break;
    case SoundCue::TapTick:
        s = Shaped(Tone(rate, 0.03, Wave::Sine, 1900, 1700), rate, 0.001, 4.0);
        Normalize(s, 0.35f);
        break;
    case SoundCue::CoinTick:
        s = Shaped(Tone(rate, 0.05, Wave::Square, 1320, 1320), rate, 0.001, 3.0);
        // The higher tone enters at 30 ms, while the first, 50 ms long, is still sounding.
        MixInto(s, Shaped(Tone(rate, 0.07, Wave::Square, 1980, 1980), rate, 0.001, 3.0), 1.0f, static_cast<size_t>(0.03 * rate));
        Normalize(s, 0.25f);
        break;
    case SoundCue::WinStinger:
        s = Arpeggio(rate, {523.25, 659.25, 783.99, 1046.5}, 0.11, 0.6, Wave::Triangle);
        Normalize(s, 0.6f);
        break;
    case SoundCue::LoseStinger:
        s = Arpeggio(rate, {392.0, 329.63, 261.63, 196.0}, 0.16, 0.7, Wave::Saw);
        Normalize(s, 0.45f);
        break;
    case SoundCue::ButtonClick:
        s = Shaped(Tone(rate, 0.025, Wave::Sine, 1100, 700), rate, 0.0005, 3.0);
        Normalize(s, 0.4f);
        break;
    }
    return s;
}

// One second of a low engine note: every partial makes whole cycles in it, so the loop has no
// seam. The mixer's pitch turns it up with speed.
Samples EngineHum(int rate) {
    Samples s(static_cast<size_t>(rate));
    // Pairs of frequency in hertz and weight. The frequencies have to stay whole numbers: 27.5
    // would end the second half a cycle out and make the loop jump.
    const double partials[][2] = {{55, 1.0}, {110, 0.55}, {165, 0.35}, {220, 0.2}, {275, 0.12}, {28, 0.4}};
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = 0;
        for (const auto& p : partials) v += p[1] * std::sin(2 * std::numbers::pi * p[0] * t);
        // A 7 Hz throb gives it the sound of cylinders firing.
        v *= 0.8 + 0.2 * std::sin(2 * std::numbers::pi * 7 * t);
        s[i] = static_cast<float>(v);
    }
    Normalize(s, 0.3f);
    return s;
}

} // namespace

SoundBank SoundBank::Build(Platform::Audio::Mixer& mixer) {
    SoundBank bank;
    // Relies on the cue values running from 0 to SoundCueCount - 1 without gaps, since the same
    // number is both the cue and its place in the array.
    for (int i = 0; i < SoundCueCount; ++i) bank.cues[static_cast<size_t>(i)] = mixer.AddClip(Make(static_cast<SoundCue>(i), mixer.SampleRate()));
    bank.engineHum = mixer.AddClip(EngineHum(mixer.SampleRate()));
    return bank;
}

} // namespace Game::Scripts::Sound
