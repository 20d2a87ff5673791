#include "VideoSink.h"

#include "render/GlWindow.h"
#include "render/Screenshot.h"

namespace Roofshot::App {

std::unique_ptr<VideoSink> VideoSink::Start(const std::filesystem::path& file, int fps, Render::GlWindow& window, bool windowed,
                                            std::string& error) {
    const std::pair<int, int> size{window.DrawableWidth(), window.DrawableHeight()};
    std::unique_ptr<VideoEncoder> encoder = VideoEncoder::Start(file, size.first, size.second, fps, error);
    if (!encoder) return nullptr;
    return std::unique_ptr<VideoSink>(new VideoSink(std::move(encoder), fps, window, windowed, size));
}

// A window draws every frame anyway; headless, only the frames the video's clock will take.
bool VideoSink::WantsPicture(const FrameInfo& frame) const {
    return _windowed || _clock.FramesDue(_time + frame.dt) > 0;
}

Platform::Result<void> VideoSink::AfterFrame(const FrameInfo& frame) {
    _time += _windowed ? frame.unscaledDelta : frame.dt;
    if (!frame.drawn) return {};
    return ReadDueFrames();
}

// The frame just drawn, as often as the video's clock asks for it: its read-back starts now, and
// the one before goes to the encoder.
Platform::Result<void> VideoSink::ReadDueFrames() {
    const int64_t due = _clock.FramesDue(_time);
    if (due == 0) return {};
    if (auto written = WritePending(); !written) return written;
    _pending.Start(_window.DrawableWidth(), _window.DrawableHeight());
    _pendingCopies = due;
    _clock.Emitted(due);
    return {};
}

Platform::Result<void> VideoSink::WritePending() {
    if (!_pending.Pending()) return {};
    const Render::Picture picture = _pending.Take();
    if (picture.Empty()) return Platform::Failure("cannot read back a frame of the video");
    const std::vector<uint8_t> rgb = picture.width == _size.first && picture.height == _size.second
                                         ? picture.rgb
                                         : FitRgb(picture.rgb, picture.width, picture.height, _size.first, _size.second);
    std::string error;
    for (int64_t i = 0; i < _pendingCopies; ++i)
        if (!_encoder->Write(rgb, error)) return Platform::Failure(error);
    return {};
}

// The encoder ends with play, whether or not the engine ever ran.
Platform::Result<void> VideoSink::EndPlay(const PlayEnd&) {
    const auto written = WritePending();
    std::string error;
    const bool finished = _encoder->Finish(error);
    _encoder.reset();
    if (!written) return written;
    if (!finished) return Platform::Failure(error);
    return {};
}

} // namespace Roofshot::App
