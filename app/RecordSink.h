#pragma once
// --record as a frame sink: every frame's time, input, back and developer key presses, screen size
// and the lifecycle changes before it go to the record, and its end line once play has ended.
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "FrameSink.h"
#include "Replay.h"
#include "platform/core/Event.h"

namespace Roofshot::App {

class RecordSink final : public FrameSink {
public:
    // The header's size is the screen size the record starts from.
    static std::unique_ptr<RecordSink> Open(const std::filesystem::path& file, const ReplayHeader& header, std::string& error);

    // The developer key's presses are counted as the engine raises them, within the frame.
    void EngineStarted() override;
    ~RecordSink() override;
    void FocusChanged(bool focused) override { _pending.focus = focused; }
    void PauseChanged(bool paused) override { _pending.pause = paused; }
    Platform::Result<void> AfterFrame(const FrameInfo& frame) override;
    Platform::Result<void> EndPlay(const PlayEnd& end) override;

private:
    RecordSink(std::unique_ptr<ReplayWriter> writer, std::filesystem::path file, std::pair<int, int> size)
        : _writer(std::move(writer)), _file(std::move(file)), _recordedSize(size) {}
    std::string WriteError() const;

    std::unique_ptr<ReplayWriter> _writer;
    std::filesystem::path _file;
    ReplayFrame _pending;              // focus and pause changes before the next recorded frame, key presses in it
    std::pair<int, int> _recordedSize; // the screen size the record last noted
    std::optional<Platform::SubscriptionId> _developerKeyCount;
};

} // namespace Roofshot::App
