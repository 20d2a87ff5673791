#pragma once
// What a run's frames are drawn on: a window, a hidden one (headless pictures), or nothing (a
// plain headless run, which makes no GL context at all).
namespace Platform {
class RenderSystem;
}
namespace Render {
class GlWindow;
}

namespace Roofshot::App {

class FrameSurface {
public:
    FrameSurface() = default; // nothing to draw on
    // `minimized` is the run's own state: a minimized window draws nothing.
    FrameSurface(Render::GlWindow& window, bool windowed, const bool& minimized)
        : _window(&window), _windowed(windowed), _minimized(&minimized) {}

    // Before the frame: a window draws unless it is minimized; headless, only the pictures wanted.
    void BeginFrame(Platform::RenderSystem* render, bool pictureWanted);
    // After the frame: its picture stretched over the drawable, ready to read back.
    void Present();
    // The frame on the screen (a minimized window sleeps a moment instead: nothing to show).
    void Show();

private:
    Render::GlWindow* _window = nullptr;
    bool _windowed = false;
    const bool* _minimized = nullptr;
};

} // namespace Roofshot::App
