#pragma once
// --screenshot-every as a frame sink: every n-th frame is drawn and written as a PNG.
#include <filesystem>
#include <utility>

#include "FrameSink.h"

namespace Render {
class GlWindow;
}

namespace Roofshot::App {

class ScreenshotSink final : public FrameSink {
public:
    ScreenshotSink(std::filesystem::path folder, int every, Render::GlWindow& window)
        : _folder(std::move(folder)), _every(every), _window(window) {}

    bool WantsPicture(const FrameInfo& frame) const override { return frame.frame % _every == 0; }
    Platform::Result<void> AfterFrame(const FrameInfo& frame) override;

private:
    std::filesystem::path _folder;
    int _every;
    Render::GlWindow& _window;
};

} // namespace Roofshot::App
