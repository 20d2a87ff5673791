#include "ScreenshotSink.h"

#include "render/GlWindow.h"
#include "render/Screenshot.h"

namespace Roofshot::App {

bool ScreenshotSink::AfterFrame(const FrameInfo& frame, std::string& error) {
    if (!WantsPicture(frame) || !frame.drawn) return true;
    const Render::Picture picture = Render::ReadFramebuffer(_window.DrawableWidth(), _window.DrawableHeight());
    return Render::WritePng(_folder / Render::FrameFileName(frame.frame), picture, error);
}

} // namespace Roofshot::App
