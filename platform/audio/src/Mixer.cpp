#include "platform/audio/Mixer.h"

#include <algorithm>
#include <cmath>

namespace Platform::Audio {

namespace {
// The master limiter. Below Threshold the mix passes unchanged; a louder stretch is ridden down to
// it (the level follows peaks within about a millisecond and lets go over a tenth of a second),
// and what still gets past while the level catches up is bent softly under Ceiling, so that no
// sample ever reaches full scale, however many voices play.
constexpr float Threshold = 0.8f;
constexpr float Ceiling = 0.97f;
constexpr double AttackSeconds = 0.001;
constexpr double ReleaseSeconds = 0.1;

// A one-pole follower's step for a time constant of `seconds` at `rate` samples a second.
float FollowerStep(double seconds, int rate) { return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * rate))); }

// |s| above the threshold tends to the ceiling and never reaches it.
float SoftClip(float s) {
    const float a = std::fabs(s);
    if (a <= Threshold) return s;
    const float bent = Threshold + (Ceiling - Threshold) * std::tanh((a - Threshold) / (Ceiling - Threshold));
    return std::copysign(std::min(bent, Ceiling), s);
}
} // namespace

Mixer::Mixer(int sampleRate)
    : _sampleRate(sampleRate > 0 ? sampleRate : DefaultSampleRate), _attack(FollowerStep(AttackSeconds, _sampleRate)),
      _release(FollowerStep(ReleaseSeconds, _sampleRate)) {}

ClipId Mixer::AddClip(std::vector<float> samples) {
    if (samples.empty()) return -1;
    _clips.push_back(std::move(samples));
    return static_cast<ClipId>(_clips.size() - 1);
}

size_t Mixer::ClipLength(ClipId clip) const {
    return clip >= 0 && static_cast<size_t>(clip) < _clips.size() ? _clips[static_cast<size_t>(clip)].size() : 0;
}

VoiceId Mixer::Play(ClipId clip, float volume, float pitch, bool loop) {
    // A pitch of zero would never move the position on, so the voice would hold its slot until
    // stopped; it is refused along with NaN and infinities.
    if (ClipLength(clip) == 0 || !(pitch > 0.0f) || !std::isfinite(pitch) || !std::isfinite(volume)) return 0;
    for (Voice& v : _voices) {
        if (v.id != 0) continue;
        v = Voice{_nextId++, clip, 0.0, std::max(volume, 0.0f), pitch, loop};
        // Id 0 means a free slot, so a counter that wraps round skips it.
        if (_nextId == 0) _nextId = 1;
        return v.id;
    }
    return 0;
}

bool Mixer::SetVoice(VoiceId voice, float volume, float pitch) {
    // Without the test for 0, that id would match a free slot and report success.
    if (voice == 0 || !(pitch > 0.0f) || !std::isfinite(pitch) || !std::isfinite(volume)) return false;
    for (Voice& v : _voices)
        if (v.id == voice) {
            v.volume = std::max(volume, 0.0f);
            v.pitch = pitch;
            return true;
        }
    return false;
}

void Mixer::Stop(VoiceId voice) {
    if (voice == 0) return;
    for (Voice& v : _voices)
        if (v.id == voice) v = Voice{};
}

void Mixer::StopAll() {
    for (Voice& v : _voices) v = Voice{};
}

bool Mixer::IsPlaying(VoiceId voice) const {
    return voice != 0 && std::any_of(std::begin(_voices), std::end(_voices), [voice](const Voice& v) { return v.id == voice; });
}

int Mixer::ActiveVoices() const {
    return static_cast<int>(std::count_if(std::begin(_voices), std::end(_voices), [](const Voice& v) { return v.id != 0; }));
}

void Mixer::SetMasterVolume(float volume) {
    if (std::isfinite(volume)) _master = std::clamp(volume, 0.0f, 1.0f);
}

void Mixer::Mix(int16_t* out, size_t count) {
    _scratch.assign(count, 0.0f);
    for (Voice& v : _voices) {
        if (v.id == 0) continue;
        const std::vector<float>& clip = _clips[static_cast<size_t>(v.clip)];
        const double length = static_cast<double>(clip.size());
        const double step = v.pitch;
        double pos = v.position;
        for (size_t i = 0; i < count; ++i) {
            if (pos >= length) {
                if (!v.loop) break;
                pos = std::fmod(pos, length);
            }
            // Linear interpolation between neighbours; a loop reads its start after its end.
            const size_t at = static_cast<size_t>(pos);
            const float frac = static_cast<float>(pos - static_cast<double>(at));
            const size_t next = at + 1 < clip.size() ? at + 1 : (v.loop ? 0 : at);
            _scratch[i] += v.volume * (clip[at] + (clip[next] - clip[at]) * frac);
            pos += step;
        }
        v.position = pos;
        if (!v.loop && pos >= length) v = Voice{};
    }
    const float gain = _muted ? 0.0f : _master;
    for (size_t i = 0; i < count; ++i) {
        float s = _scratch[i] * gain;
        if (!std::isfinite(s)) s = 0.0f;
        const float level = std::fabs(s);
        _level += (level - _level) * (level > _level ? _attack : _release);
        if (_level > Threshold) s *= Threshold / _level;
        out[i] = static_cast<int16_t>(std::lround(SoftClip(s) * 32767.0f));
    }
}

std::vector<int16_t> Mixer::Mix(size_t count) {
    std::vector<int16_t> out(count);
    Mix(out.data(), count);
    return out;
}

size_t Mixer::SamplesForFrame(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return 0;
    _elapsedSeconds += seconds;
    // Counting from the total carries fractions over: at 48000 Hz, frames of 1/144 s give 333,
    // 333, then 334. The small addend keeps a sum that lands a hair under a whole sample from
    // losing it.
    const auto total = static_cast<uint64_t>(std::floor(_elapsedSeconds * _sampleRate + 1e-6));
    const uint64_t n = total > _samplesGiven ? total - _samplesGiven : 0;
    _samplesGiven += n;
    return static_cast<size_t>(n);
}

} // namespace Platform::Audio
