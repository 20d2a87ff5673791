#pragma once
// --screenshot-every as a frame sink: every n-th frame is drawn and written as a PNG. A frame's
// picture is read back in two steps (Render::PendingPicture) and written once the next picture
// is due (or play ends): a GPU finishes the frame meanwhile, while the next ones run.
#include <cstdint>
#include <filesystem>
#include <utility>

#include "FrameSink.h"
#include "render/Screenshot.h"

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
    Platform::Result<void> EndPlay(const PlayEnd& end) override;

private:
    Platform::Result<void> WritePending();

    std::filesystem::path _folder;
    int _every;
    Render::GlWindow& _window;
    Render::PendingPicture _pending;
    int64_t _pendingFrame = 0;
};

} // namespace Roofshot::App
