#pragma once
// --video as a frame sink: the frames just drawn go to the encoder as often as the video's clock
// asks for them. A frame is read back in two steps (Render::PendingPicture) and goes to the
// encoder when the next one is read (or play ends): a GPU finishes it meanwhile, while the next
// frames run.
#include <filesystem>
#include <memory>
#include <utility>

#include "FrameSink.h"
#include "Video.h"
#include "render/Screenshot.h"

namespace Render {
class GlWindow;
}

namespace Roofshot::App {

class VideoSink final : public FrameSink {
public:
    // A video of the window's frames at its current size (the video keeps that size). In a window
    // the video follows the engine's unscaled time; headless, the clock's steps.
    static std::unique_ptr<VideoSink> Start(const std::filesystem::path& file, int fps, Render::GlWindow& window, bool windowed,
                                            std::string& error);

    bool WantsPicture(const FrameInfo& frame) const override;
    Platform::Result<void> AfterFrame(const FrameInfo& frame) override;
    Platform::Result<void> EndPlay(const PlayEnd& end) override;

private:
    VideoSink(std::unique_ptr<VideoEncoder> encoder, int fps, Render::GlWindow& window, bool windowed, std::pair<int, int> size)
        : _encoder(std::move(encoder)), _clock(fps), _window(window), _windowed(windowed), _size(size) {}
    Platform::Result<void> ReadDueFrames();
    Platform::Result<void> WritePending();

    std::unique_ptr<VideoEncoder> _encoder;
    VideoClock _clock;
    Render::GlWindow& _window;
    bool _windowed;
    std::pair<int, int> _size;
    double _time = 0; // unscaled seconds of the frames run so far
    Render::PendingPicture _pending;
    int64_t _pendingCopies = 0; // how often the pending picture goes into the video
};

} // namespace Roofshot::App
