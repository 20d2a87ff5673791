#pragma once
// An SDL2 window with an OpenGL 3.3 core context (GLES 3.0 where that is all there is), or the
// same off-screen: with SDL_VIDEODRIVER=offscreen on Mesa llvmpipe no display is needed.
//
// PollEvents feeds the engine: mouse and touch become the primary pointer (Platform::Input, in
// screen points from the bottom-left), Escape and the Android back key press the BackButton, F1 the DeveloperKey, size
// changes reach Platform::Screen. Focus, minimise and quit are returned for the caller's loop.
//
// Render scale: the engine's screen (Platform::Screen) may be smaller than the drawable. Between
// BeginFrame and Present the frame is then drawn into an off-screen target of the screen's size,
// and Present stretches it over the whole drawable; pointer positions are mapped to the screen's
// pixels either way.
#include <filesystem>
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
    // A hidden window for pictures where there may be no display: the headless environment
    // prepared (PrepareHeadlessEnvironment), the off-screen driver, no vsync.
    static std::unique_ptr<GlWindow> OpenOffscreen(int width, int height, std::string& error);
    ~GlWindow();
    GlWindow(const GlWindow&) = delete;
    GlWindow& operator=(const GlWindow&) = delete;

    int DrawableWidth() const;
    int DrawableHeight() const;
    const std::string& VideoDriver() const { return _driver; }
    const std::string& GlVersion() const { return _glVersion; }

    WindowEvents PollEvents();
    // The share of the drawable the engine's screen covers (0 < scale <= 1; others are refused):
    // the screen becomes scale x the drawable (rounded), now and after every resize.
    bool SetRenderScale(float scale);
    float RenderScale() const { return _renderScale; }
    void SetVsync(bool on);
    bool Vsync() const { return _vsync; }
    // The refresh rate of the display the window is on (Hz); 0 when the display does not say.
    int RefreshRate() const;
    // Before the engine's frame: where it draws (the drawable, or the off-screen target when the
    // screen is smaller).
    void BeginFrame();
    // After it: the off-screen target stretched over the drawable, ready to read back or swap.
    void Present();
    void Swap();
    // Ends the frame without waiting for it: its commands go to the GPU (llvmpipe's rasteriser
    // threads) at once, and the caller waits only for the frame before it. The next frame's
    // main-thread work overlaps this one's rasterising; at most one frame is in flight.
    void EndFrame();
    // Waits until the GPU has finished every command given so far (for timing).
    void Finish();

    // Drops the GL context and makes a fresh one current: every GPU object is gone afterwards, as
    // when a phone takes the context from an app in the background.
    bool RecreateContext(std::string& error);

private:
    GlWindow() = default;
    bool CreateContext(std::string& error);
    void ResizeScreen();
    bool EnsureTarget(int width, int height);
    void DeleteTarget();
    void ForgetTarget(); // after a lost context: its names are no longer the GPU's
    void DropFrameFence();

    void* _window = nullptr;
    void* _context = nullptr;
    bool _vsync = true;
    bool _minimized = false;
    float _renderScale = 1;
    // The off-screen target of a scaled screen: framebuffer, colour and depth renderbuffers.
    unsigned _targetFbo = 0, _targetColor = 0, _targetDepth = 0;
    int _targetWidth = 0, _targetHeight = 0;
    bool _targetBound = false;
    void* _frameFence = nullptr; // the last frame EndFrame sent (a GLsync)
    std::string _driver;
    std::string _glVersion;
};

// Whether a window can be shown: a display (X11 or Wayland) is named in the environment, or the
// user chose an SDL video driver. `why` says what is missing.
bool DisplayAvailable(std::string& why);

// For pictures without a display: SDL's off-screen driver, and Mesa's shader cache in
// ShaderCacheFolder() (none where there is no such folder). Variables the user set are kept.
void PrepareHeadlessEnvironment();
// $XDG_CACHE_HOME/roofshot/shaders, else ~/.cache/roofshot/shaders; empty with neither.
std::filesystem::path ShaderCacheFolder();

} // namespace Render
