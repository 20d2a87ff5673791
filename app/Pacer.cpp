#include "Pacer.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "ServiceSetup.h"
#include "render/GlWindow.h"

namespace Roofshot::App {

namespace {
// Frames that take at least this share of the period by themselves are paced by the swap.
constexpr double VsyncHoldsShare = 0.75;
// How fast the average frame time follows a change (a share a frame).
constexpr double BusyFollows = 0.1;
} // namespace

FrameCap::Clock::time_point FrameCap::Next(Clock::time_point now, Clock::duration period, bool vsync) {
    const double periodSeconds = std::chrono::duration<double>(period).count();
    if (_started != Clock::time_point{}) {
        const double busy = std::chrono::duration<double>(now - _started).count();
        _busy = _busy < 0 ? busy : _busy + (busy - _busy) * BusyFollows;
    }
    if (vsync && (_busy < 0 || _busy >= VsyncHoldsShare * periodSeconds)) {
        _nextFrameAt = {};
        return _started = now;
    }
    // Due a period after the last one was due, so that a wait that overslept is made up for; a
    // frame that is late starts at once, and the ones after it do not hurry to catch up.
    _nextFrameAt = _nextFrameAt == Clock::time_point{} ? now : _nextFrameAt + period;
    if (_nextFrameAt < now) _nextFrameAt = now;
    return _started = _nextFrameAt;
}

void Pacer::AfterShown(const FrameInfo&) {
    const std::optional<AppliedQuality> quality = CurrentQuality();
    if (quality) _window.SetRenderScale(quality->renderScale);
    if (!_windowed) return;
    if (quality) _window.SetVsync(quality->vsync);
#ifdef __EMSCRIPTEN__
    return;
#endif
    using Clock = FrameCap::Clock;
    // The setting's own frame rate is kept by sleeping, vsync or not; without one, the display's.
    const bool ownRate = quality && quality->targetFrameRate > 0;
    const int rate = ownRate ? quality->targetFrameRate : FrameCap::DisplayRate(_window.RefreshRate());
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    std::this_thread::sleep_until(_cap.Next(Clock::now(), period, !ownRate && _window.Vsync()));
}

} // namespace Roofshot::App
