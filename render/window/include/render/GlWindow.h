#pragma once
// An SDL2 window with an OpenGL 3.3 core context (GLES 3.0 where that is all there is), or the
// same off-screen: with SDL_VIDEODRIVER=offscreen on Mesa llvmpipe no display is needed.
//
// PollEvents feeds the engine: mouse and touch become the primary pointer (Platform::Input, in
// screen points from the bottom-left), Escape and the Android back key press the BackButton, size
// changes reach Platform::Screen. Focus, minimise and quit are returned for the caller's loop.
#include <memory>
#include <optional>
#include <string>

namespace Render {

struct WindowOptions {
    std::string title = "Roofshot";
    int width = 720;
    int height = 1280;
    bool offscreen = false; // hidden window (headless pictures)
    bool resizable = true;
    bool vsync = true;
};

struct WindowEvents {
    bool quit = false;
    std::optional<bool> focused;   // set when focus changed
    std::optional<bool> minimized; // set when minimised or restored
    bool resized = false;
    bool contextLost = false;      // the GL context was reset: rebuild the renderer
};

class GlWindow {
public:
    // Null with the reason in `error` when SDL, the window or the context cannot be had.
    static std::unique_ptr<GlWindow> Open(const WindowOptions& options, std::string& error);
    ~GlWindow();
    GlWindow(const GlWindow&) = delete;
    GlWindow& operator=(const GlWindow&) = delete;

    int DrawableWidth() const;
    int DrawableHeight() const;
    const std::string& VideoDriver() const { return _driver; }
    const std::string& GlVersion() const { return _glVersion; }

    WindowEvents PollEvents();
    void Swap();
    // Waits until the GPU has finished every command given so far (for timing).
    void Finish();

    // Drops the GL context and makes a fresh one current: every GPU object is gone afterwards, as
    // when a phone takes the context from an app in the background.
    bool RecreateContext(std::string& error);

private:
    GlWindow() = default;
    bool CreateContext(std::string& error);

    void* _window = nullptr;
    void* _context = nullptr;
    bool _vsync = true;
    bool _minimized = false;
    std::string _driver;
    std::string _glVersion;
};

// Whether a window can be shown: a display (X11 or Wayland) is named in the environment, or the
// user chose an SDL video driver. `why` says what is missing.
bool DisplayAvailable(std::string& why);

// For pictures without a display: SDL's off-screen driver, and no Mesa shader cache in the home
// folder. Variables the user set are kept.
void PrepareHeadlessEnvironment();

} // namespace Render
