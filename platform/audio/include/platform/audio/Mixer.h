#pragma once
// The sound mixer. It runs on the main thread: the game starts, changes and stops voices, and once
// a frame the program asks for the frame's samples and hands them to a sink (the audio device, or
// a WAV file for headless runs). Nothing here runs on an audio thread; the device only copies what
// was mixed. Mono, 16-bit output; mixing is deterministic for the same sequence of calls.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Platform::Audio {

constexpr int DefaultSampleRate = 48000;

using ClipId = int32_t;   // -1: none
using VoiceId = uint32_t; // 0: none

class Mixer {
public:
    explicit Mixer(int sampleRate = DefaultSampleRate);

    int SampleRate() const { return _sampleRate; }

    // Samples in -1..1 at the mixer's rate; an empty clip is refused (-1).
    ClipId AddClip(std::vector<float> samples);
    size_t ClipLength(ClipId clip) const;

    // A voice plays a clip at a volume (0..) and a pitch (playback rate, > 0); a looping voice
    // plays until stopped. Answers 0 for an unknown clip, or when every voice is taken.
    VoiceId Play(ClipId clip, float volume = 1.0f, float pitch = 1.0f, bool loop = false);
    // Changes a playing voice; a voice that ended or was stopped is left alone (false).
    bool SetVoice(VoiceId voice, float volume, float pitch);
    void Stop(VoiceId voice);
    void StopAll();
    bool IsPlaying(VoiceId voice) const;
    int ActiveVoices() const;

    // Scales the whole mix (0..1); muted, voices still advance so that a sound switched back on
    // mid-loop carries on where it would be.
    void SetMasterVolume(float volume);
    float MasterVolume() const { return _master; }
    void SetMuted(bool muted) { _muted = muted; }
    bool Muted() const { return _muted; }

    // Mixes the next `count` samples into `out` and advances every voice. A mix that stays under
    // 0.8 of full scale is exact; a louder one is limited smoothly, and no sample reaches full scale.
    void Mix(int16_t* out, size_t count);
    std::vector<int16_t> Mix(size_t count);

    // How many samples a frame of `seconds` covers, so that the sum over frames follows the total
    // time exactly: frame times of 1/60 s give 800, 800, 800... at 48 kHz, with no drift.
    size_t SamplesForFrame(double seconds);

    static constexpr int MaxVoices = 32;

private:
    struct Voice {
        VoiceId id = 0;
        ClipId clip = -1;
        double position = 0;
        float volume = 1;
        float pitch = 1;
        bool loop = false;
    };

    int _sampleRate;
    std::vector<std::vector<float>> _clips;
    Voice _voices[MaxVoices];
    VoiceId _nextId = 1;
    float _master = 1.0f;
    bool _muted = false;
    double _elapsedSeconds = 0;
    uint64_t _samplesGiven = 0;
    std::vector<float> _scratch;
    // The master limiter: the mix's followed peak level, and the follower's steps a sample.
    float _level = 0;
    float _attack;
    float _release;
};

// The mixer the running program uses, if any: game code plays through it and does nothing while
// no mixer is in use (tests, plain headless runs).
class Audio {
public:
    static void Use(Mixer* mixer) { _current = mixer; }
    static Mixer* Current() { return _current; }

private:
    static inline Mixer* _current = nullptr;
};

} // namespace Platform::Audio
