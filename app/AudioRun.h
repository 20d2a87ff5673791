#pragma once
// The sound of one run: the mixer the game plays through, mixed once a frame on the main thread
// and handed to the audio device (windowed play) and to a WAV file (--audio-out). A headless run
// without --audio-out makes no mixer at all and is silent.
//
// The file gets exactly the samples of each frame's time (frame time x sample rate, with the
// remainders carried), so a headless run's file is the same bytes for the same seed and input.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "game/flow/SoundCues.h"
#include "platform/audio/Mixer.h"
#include "platform/audio/WavWriter.h"
#include "platform/core/Result.h"
#include "render/AudioDevice.h"

namespace Roofshot::App {

class AudioRun {
public:
    // Null when the run is silent (headless without a file). A file that cannot be made is an
    // error; a missing sound card is only a warning in `warning`.
    static std::unique_ptr<AudioRun> Start(const std::filesystem::path& file, bool device, std::string& error,
                                           std::string& warning);
    ~AudioRun();
    AudioRun(const AudioRun&) = delete;
    AudioRun& operator=(const AudioRun&) = delete;

    // After the engine is up: notes the frame of each cue's first sound for the report.
    void Attach();
    // Mixes the frame that just ran and hands it on.
    void EndFrame(double seconds);
    // Closes the file; a failure when it could not be written.
    Platform::Result<void> Finish();

    // {"file", "sample_rate", "samples", "first_frames": {"gunshot": 123, ...}}
    nlohmann::json Report() const;

private:
    AudioRun() = default;
    void OnCue(Game::Scripts::Sound::SoundCue cue);

    Platform::Audio::Mixer _mixer;
    Platform::Audio::WavWriter _wav;
    std::filesystem::path _file;
    std::unique_ptr<Render::AudioDevice> _device;
    std::array<int64_t, Game::Scripts::Sound::SoundCueCount> _firstFrames{};
    uint64_t _samples = 0;
    std::vector<int16_t> _buffer;
};

} // namespace Roofshot::App
