#include "RecordSink.h"

#include <sstream>

#include "platform/core/Screen.h"
#include "platform/input/BackButton.h"
#include "platform/input/DeveloperKey.h"
#include "platform/input/Input.h"

namespace Roofshot::App {

std::unique_ptr<RecordSink> RecordSink::Open(const std::filesystem::path& file, const ReplayHeader& header, std::string& error) {
    std::unique_ptr<ReplayWriter> writer = ReplayWriter::Open(file, header, error);
    if (!writer) return nullptr;
    return std::unique_ptr<RecordSink>(new RecordSink(std::move(writer), file, {header.width, header.height}));
}

std::string RecordSink::WriteError() const {
    std::ostringstream text;
    text << "cannot write the record " << _file;
    return text.str();
}

void RecordSink::EngineStarted() {
    _developerKeyCount = Platform::DeveloperKey::Pressed.Subscribe([this] { ++_pending.developerKey; });
}

RecordSink::~RecordSink() {
    if (_developerKeyCount) Platform::DeveloperKey::Pressed.Unsubscribe(*_developerKeyCount);
}

// The frame time as it went into the engine (not as the clock gave it back), so that the replay
// steps the very same clock values.
Platform::Result<void> RecordSink::AfterFrame(const FrameInfo& frame) {
    ReplayFrame recorded = std::move(_pending);
    _pending = {};
    recorded.frame = frame.frame;
    recorded.dt = frame.dt;
    recorded.back = Platform::BackButton::WasPressed();
    const std::pair<int, int> size{Platform::Screen::width(), Platform::Screen::height()};
    if (size != _recordedSize) recorded.size = _recordedSize = size;
    const auto events = Platform::Input::FrameEvents();
    recorded.pointer.assign(events.begin(), events.end());
    if (_writer->Frame(recorded)) return {};
    return Platform::Failure(WriteError());
}

// A run that never got its engine up leaves the record without an end line. The file is closed
// either way.
Platform::Result<void> RecordSink::EndPlay(const PlayEnd& end) {
    const bool written = !end.played || _writer->End(end.reason, end.frames);
    _writer.reset();
    if (!written) return Platform::Failure(WriteError());
    return {};
}

} // namespace Roofshot::App
