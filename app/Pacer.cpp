#include "Pacer.h"

#include <optional>
#include <thread>

#include "ServiceSetup.h"
#include "render/GlWindow.h"

namespace Roofshot::App {

void Pacer::AfterShown(const FrameInfo&) {
    const std::optional<AppliedQuality> quality = CurrentQuality();
    if (!quality) return;
    _window.SetRenderScale(quality->renderScale);
    if (!_windowed) return;
    _window.SetVsync(quality->vsync);
#ifdef __EMSCRIPTEN__
    return;
#endif
    if (quality->targetFrameRate <= 0) {
        _nextFrameAt = {};
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / quality->targetFrameRate));
    const auto now = Clock::now();
    if (_nextFrameAt == Clock::time_point{} || now - _nextFrameAt > period) _nextFrameAt = now; // behind: no catching up
    _nextFrameAt += period;
    std::this_thread::sleep_until(_nextFrameAt);
}

} // namespace Roofshot::App
