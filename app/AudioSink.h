#pragma once
// The run's sound as a frame sink: each frame's mix, by the frame's time, goes to the audio
// device and to the WAV file (--audio-out).
#include <memory>

#include "AudioRun.h"
#include "FrameSink.h"

namespace Roofshot::App {

class AudioSink final : public FrameSink {
public:
    explicit AudioSink(std::unique_ptr<AudioRun> audio) : _audio(std::move(audio)) {}

    void EngineStarted() override { _audio->Attach(); }
    // The mix follows the frame time the engine stepped by (a replay's recorded times too).
    Platform::Result<void> AfterFrame(const FrameInfo& frame) override {
        _audio->EndFrame(frame.dt);
        return {};
    }
    void Report(nlohmann::json& report) const override { report["audio"] = _audio->Report(); }
    Platform::Result<void> Finish() override { return _audio->Finish(); }

private:
    std::unique_ptr<AudioRun> _audio;
};

} // namespace Roofshot::App
