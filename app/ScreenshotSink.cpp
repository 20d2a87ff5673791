/*
 * Saves pictures one step behind: a newly due frame first has the pending picture written out,
 * then starts its own, and the end of play writes the last one.
 */
#include "ScreenshotSink.h"

#include "render/GlWindow.h"

namespace Roofshot::App {

Platform::Result<void> ScreenshotSink::AfterFrame(const FrameInfo& frame) {
    if (!WantsPicture(frame) || !frame.drawn) return {};
    // Must come before Start, while _pending and _pendingFrame both still belong to the older
    // frame.
    if (auto written = WritePending(); !written) return written;
    _pending.Start(_window.DrawableWidth(), _window.DrawableHeight());
    _pendingFrame = frame.frame;
    return {};
}

Platform::Result<void> ScreenshotSink::EndPlay(const PlayEnd&) { return WritePending(); }

Platform::Result<void> ScreenshotSink::WritePending() {
    if (!_pending.Pending()) return {};
    const std::filesystem::path file = _folder / Render::FrameFileName(_pendingFrame);
    const Render::Picture picture = _pending.Take();
    if (picture.Empty()) return Platform::Failure("cannot read back the picture of frame " + std::to_string(_pendingFrame));
    std::string error;
    if (!Render::WritePng(file, picture, error)) return Platform::Failure(error);
    return {};
}

} // namespace Roofshot::App
