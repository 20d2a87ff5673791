#include "render/AudioDevice.h"

#include <SDL.h>

#include <vector>

namespace Render {

namespace {

// What the card holds at most (seconds), and the silence it starts with so that the first frames
// do not run it dry.
constexpr double MaxLatency = 0.2;
constexpr double StartLatency = 0.05;

} // namespace

std::unique_ptr<AudioDevice> AudioDevice::Open(int sampleRate, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("no audio: ") + SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = nullptr; // queued: SDL's thread copies what the main thread queued
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        error = std::string("no audio device: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    std::unique_ptr<AudioDevice> out(new AudioDevice());
    out->_device = device;
    out->_sampleRate = sampleRate;
    const std::vector<int16_t> silence(static_cast<size_t>(StartLatency * sampleRate), 0);
    SDL_QueueAudio(device, silence.data(), static_cast<Uint32>(silence.size() * sizeof(int16_t)));
    SDL_PauseAudioDevice(device, 0);
    return out;
}

AudioDevice::~AudioDevice() {
    if (_device == 0) return;
    SDL_CloseAudioDevice(_device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioDevice::Queue(const int16_t* samples, size_t count) {
    if (_device == 0 || count == 0) return;
    if (QueuedSamples() > static_cast<size_t>(MaxLatency * _sampleRate)) SDL_ClearQueuedAudio(_device);
    SDL_QueueAudio(_device, samples, static_cast<Uint32>(count * sizeof(int16_t)));
}

size_t AudioDevice::QueuedSamples() const {
    return _device == 0 ? 0 : SDL_GetQueuedAudioSize(_device) / sizeof(int16_t);
}

} // namespace Render
