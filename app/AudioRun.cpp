/*
 * Carries one run's sound from the mixer to its outputs. Start opens the outputs and makes the
 * run's mixer the current one, and the destructor takes it back. After Attach, each cue event
 * leaves its frame number in a table that Report reads. EndFrame mixes one frame into a reused
 * buffer and gives the same samples to the file and the device.
 */
#include "AudioRun.h"

#include "platform/core/Time.h"

namespace Roofshot::App {

using Game::Scripts::Sound::SoundCue;

std::unique_ptr<AudioRun> AudioRun::Start(const std::filesystem::path& file, bool device, std::string& error,
                                          std::string& warning) {
    if (file.empty() && !device) return nullptr;
    std::unique_ptr<AudioRun> run(new AudioRun());
    // -1 marks a cue not heard yet. The member's own initialiser leaves zeros, which OnCue and
    // Report would take for a sound in frame 0.
    run->_firstFrames.fill(-1);
    if (!file.empty()) {
        if (!run->_wav.Open(file, run->_mixer.SampleRate(), error)) return nullptr;
        run->_file = file;
    }
    if (device) {
        std::string why;
        run->_device = Render::AudioDevice::Open(run->_mixer.SampleRate(), why);
        if (!run->_device) warning = why + "; playing without sound";
    }
    Platform::Audio::Audio::Use(&run->_mixer);
    return run;
}

AudioRun::~AudioRun() {
    Game::Scripts::Sound::SoundCues::Played.Unsubscribe(this, &AudioRun::OnCue);
    // Clears the current mixer only if it is still this one, so a mixer put in place later stays.
    if (Platform::Audio::Audio::Current() == &_mixer) Platform::Audio::Audio::Use(nullptr);
}

void AudioRun::Attach() { Game::Scripts::Sound::SoundCues::Played.Subscribe(this, &AudioRun::OnCue); }

void AudioRun::OnCue(SoundCue cue) {
    int64_t& first = _firstFrames[static_cast<size_t>(cue)];
    if (first < 0) first = Platform::Time::FrameCount();
}

void AudioRun::EndFrame(double seconds) {
    const size_t count = _mixer.SamplesForFrame(seconds);
    // A frame too short to complete a sample leaves the file, the device and the count untouched.
    if (count == 0) return;
    _buffer.resize(count);
    _mixer.Mix(_buffer.data(), count);
    _samples += count;
    if (_wav.IsOpen()) _wav.Write(_buffer.data(), count);
    if (_device) _device->Queue(_buffer.data(), count);
}

Platform::Result<void> AudioRun::Finish() {
    if (!_wav.IsOpen() || _wav.Close()) return {};
    return Platform::Failure("cannot write the sound file " + _file.string());
}

nlohmann::json AudioRun::Report() const {
    nlohmann::json report;
    if (!_file.empty()) report["file"] = _file.string();
    report["sample_rate"] = _mixer.SampleRate();
    report["samples"] = _samples;
    nlohmann::json first = nlohmann::json::object();
    for (int i = 0; i < Game::Scripts::Sound::SoundCueCount; ++i)
        if (_firstFrames[static_cast<size_t>(i)] >= 0)
            first[Game::Scripts::Sound::SoundCueName(static_cast<SoundCue>(i))] = _firstFrames[static_cast<size_t>(i)];
    report["first_frames"] = first;
    return report;
}

} // namespace Roofshot::App
