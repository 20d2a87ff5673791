#pragma once
// The sound card through SDL2. The main thread queues each frame's mixed samples; SDL's audio
// thread only copies them out of its queue, so no game code runs there. Mono, 16-bit.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Render {

class AudioDevice {
public:
    // Null with the reason in `error` when there is no audio device (the game then plays silent).
    static std::unique_ptr<AudioDevice> Open(int sampleRate, std::string& error);
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Hands a frame's samples to the device. When the queue has grown past the latency bound
    // (frames came faster than the card plays, e.g. after a stall) it starts over from this frame.
    void Queue(const int16_t* samples, size_t count);
    size_t QueuedSamples() const;

private:
    AudioDevice() = default;
    uint32_t _device = 0;
    int _sampleRate = 0;
};

} // namespace Render
