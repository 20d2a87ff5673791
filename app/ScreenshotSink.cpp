#include "ScreenshotSink.h"

#include "render/GlWindow.h"
#include "render/Screenshot.h"

namespace Roofshot::App {

Platform::Result<void> ScreenshotSink::AfterFrame(const FrameInfo& frame) {
    if (!WantsPicture(frame) || !frame.drawn) return {};
    const Render::Picture picture = Render::ReadFramebuffer(_window.DrawableWidth(), _window.DrawableHeight());
    std::string error;
    if (!Render::WritePng(_folder / Render::FrameFileName(frame.frame), picture, error)) return Platform::Failure(error);
    return {};
}

} // namespace Roofshot::App
