#include "render/GlWindow.h"

#include <SDL.h>
#include "render/GlApi.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <link.h>

#include "platform/core/Screen.h"
#include "platform/input/BackButton.h"
#include "platform/input/DeveloperKey.h"
#include "platform/input/Input.h"

// Mesa, LLVM and SDL keep a few allocations until exit; they are not ours to free. The leak
// checker can only name (and so skip) them while their libraries are still loaded at exit: pin
// the GL driver libraries once a context exists.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROOFSHOT_PIN_GL_LIBRARIES 1
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libLLVM\nleak:libgallium\nleak:swrast_dri\nleak:_dri.so\nleak:libEGL\nleak:libGLX\nleak:libglapi\n"
           "leak:libGLdispatch\nleak:libSDL2\nleak:libdbus\nleak:libfontconfig\nleak:libX11\nleak:libxcb\n"
           "leak:libdrm\nleak:libwayland\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
// clang 14's runtime can take a GL driver's dynamic TLS block for an old glibc header; its leak
// checker then crashes at exit ("Tracer caught signal 11"). Without the __tls_get_addr
// interceptor it reads those blocks right.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
#endif

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
// The page hands the browser's back (its history) to the game as the phone's back button.
extern "C" EMSCRIPTEN_KEEPALIVE void roofshot_back_button() { Platform::BackButton::Press(); }
// The browser gave back a lost WebGL context: the GPU objects are gone, as after a desktop
// driver's reset, so the window reports the same event (the renderer builds them again).
extern "C" EMSCRIPTEN_KEEPALIVE void roofshot_gl_context_restored() {
    SDL_Event event{};
    event.type = SDL_RENDER_DEVICE_RESET;
    SDL_PushEvent(&event);
}
#endif

namespace Render {

namespace {
// Called after each context creation, but the libraries are walked only the first time. Without
// the address sanitizer the body is empty.
void PinGlLibraries() {
#ifdef ROOFSHOT_PIN_GL_LIBRARIES
    static bool pinned = false;
    if (pinned) return;
    pinned = true;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            // The main program is listed with an empty name and passed over. Returning 0 makes the
            // walk go on; any other value would end it.
            if (!name || !*name) return 0;
            for (const char* part : {"dri", "gallium", "LLVM", "EGL", "GLX", "glapi", "GLdispatch"})
                if (std::strstr(name, part)) {
                    // RTLD_NOLOAD only finds a library that is already loaded, and RTLD_NODELETE
                    // keeps it mapped even after the driver closes it.
                    dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE); // a reference kept until exit
                    break;
                }
            return 0;
        },
        nullptr);
#endif
}

SDL_Window* AsWindow(void* p) { return static_cast<SDL_Window*>(p); }

// A variable set to the empty string counts as not set.
bool EnvSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}
} // namespace

bool DisplayAvailable(std::string& why) {
#ifdef __EMSCRIPTEN__
    (void)why;
    return true; // the page's canvas
#else
    // A chosen driver is enough, whichever it is: once PrepareHeadlessEnvironment has set
    // SDL_VIDEODRIVER, this is true without a display.
    if (EnvSet("SDL_VIDEODRIVER") || EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY")) return true;
    why = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
#endif
}

std::filesystem::path ShaderCacheFolder() {
    if (EnvSet("XDG_CACHE_HOME")) return std::filesystem::path(std::getenv("XDG_CACHE_HOME")) / "roofshot" / "shaders";
    if (EnvSet("HOME")) return std::filesystem::path(std::getenv("HOME")) / ".cache" / "roofshot" / "shaders";
    return {};
}

void PrepareHeadlessEnvironment() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // Mesa's CPU renderer compiles each shader to machine code for the state it is first drawn
    // with: most of a cold start's first frame. Its on-disk cache keeps that code for the next
    // start, in a folder of ours rather than Mesa's own in the home folder; with no folder to
    // keep it in, there is no cache.
    if (EnvSet("MESA_SHADER_CACHE_DISABLE") || EnvSet("MESA_SHADER_CACHE_DIR")) return;
    const std::filesystem::path folder = ShaderCacheFolder();
    std::error_code ec;
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (folder.empty() || ec) setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    else setenv("MESA_SHADER_CACHE_DIR", folder.c_str(), 0);
}

std::unique_ptr<GlWindow> GlWindow::OpenOffscreen(int width, int height, std::string& error) {
    PrepareHeadlessEnvironment();
    WindowOptions options;
    options.width = width;
    options.height = height;
    options.offscreen = true;
    options.vsync = false;
    return Open(options, error);
}

std::unique_ptr<GlWindow> GlWindow::Open(const WindowOptions& options, std::string& error) {
    // Makes Android's back button arrive as the key SDLK_AC_BACK, which PollEvents handles,
    // instead of closing the activity. This and the hints below come before the video subsystem
    // starts, which is when SDL reads the driver hint.
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
    // A window goes where the environment names a display; without this SDL quietly falls back
    // to its off-screen driver, and the player would stare at nothing.
#ifndef __EMSCRIPTEN__ // a page has its canvas
    if (!options.offscreen && !EnvSet("SDL_VIDEODRIVER"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, EnvSet("WAYLAND_DISPLAY") ? "wayland,x11" : "x11");
#endif
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot start SDL video: ") + SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<GlWindow> w(new GlWindow());
    w->_vsync = options.vsync;
    if (const char* driver = SDL_GetCurrentVideoDriver()) w->_driver = driver;

    // High DPI lets the drawable have more pixels than the window has units, so the two sizes must
    // not be mixed.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= options.offscreen ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (options.resizable && !options.offscreen) flags |= SDL_WINDOW_RESIZABLE;
    // The GL attributes have to be set before the window is created, since its pixel format is
    // chosen from them.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    const int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    SDL_Window* window = SDL_CreateWindow(options.title.c_str(), x, y, options.width, options.height, flags);
    if (!window) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        // The destructor gives up the video subsystem only when there is a window, so this path
        // has to do it itself.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // Stored before the context is tried: if that fails, the destructor of `w` destroys the window
    // and quits the subsystem.
    w->_window = window;
    if (!w->CreateContext(error)) return nullptr;
    return w;
}

// Shared by Open and RecreateContext. On success the new context is current, which the GL calls of
// the other methods rely on; on failure _context stays null.
bool GlWindow::CreateContext(std::string& error) {
    SDL_Window* window = AsWindow(_window);
    // Uses the attributes as last set. After a fall back to GLES they stay that way, so
    // RecreateContext then asks for GLES straight away.
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        // Phones and some drivers offer only GLES 3.0; the shaders are written for both.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        context = SDL_GL_CreateContext(window);
    }
    if (!context) {
        error = std::string("cannot create an OpenGL 3.3 or GLES 3.0 context: ") + SDL_GetError();
        return false;
    }
    _context = context;
    PinGlLibraries();
    SDL_GL_MakeCurrent(window, context);
    // The swap interval goes with the current context, so a recreated one needs it set again.
    SDL_GL_SetSwapInterval(_vsync ? 1 : 0);
    if (const auto* version = glGetString(GL_VERSION)) _glVersion = reinterpret_cast<const char*>(version);
    return true;
}

GlWindow::~GlWindow() {
    if (_context) DropFrameFence();
    if (_context) DeleteTarget();
    if (_context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(_context));
    if (_window) SDL_DestroyWindow(AsWindow(_window));
    if (_window) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool GlWindow::RecreateContext(std::string& error) {
    if (_context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(_context));
    _context = nullptr;
    // The last frame's fence and the off-screen target went with the old context.
    _frameFence = nullptr;
    ForgetTarget();
    return CreateContext(error);
}

int GlWindow::DrawableWidth() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(AsWindow(_window), &w, &h);
    return w;
}

int GlWindow::DrawableHeight() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(AsWindow(_window), &w, &h);
    return h;
}

void GlWindow::Swap() { SDL_GL_SwapWindow(AsWindow(_window)); }

bool GlWindow::SetRenderScale(float scale) {
    // The negated test refuses NaN as well as values out of range; the old scale then stays in
    // force.
    if (!(scale > 0.0f && scale <= 1.0f)) return false;
    _renderScale = scale;
    ResizeScreen(); // also when the screen was set from another size meanwhile
    return true;
}

void GlWindow::ResizeScreen() {
    const int drawW = DrawableWidth(), drawH = DrawableHeight();
    // A drawable without area keeps the last screen size, so the engine never gets a zero size
    // from here.
    if (drawW <= 0 || drawH <= 0) return;
    // At scale 0.5 a drawable of 721 x 1281 gives 360.5 and 640.5, rounded to 361 x 641. The lower
    // bound of 1 matters for tiny scales.
    const int w = std::max(1, static_cast<int>(std::lround(_renderScale * static_cast<float>(drawW))));
    const int h = std::max(1, static_cast<int>(std::lround(_renderScale * static_cast<float>(drawH))));
    if (w != Platform::Screen::width() || h != Platform::Screen::height()) Platform::Screen::SetResolution(w, h);
}

int GlWindow::RefreshRate() const {
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(AsWindow(_window), &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
    const int display = SDL_GetWindowDisplayIndex(AsWindow(_window));
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) return mode.refresh_rate;
    return 0;
}

void GlWindow::SetVsync(bool on) {
    if (on == _vsync) return;
    _vsync = on;
    SDL_GL_SetSwapInterval(_vsync ? 1 : 0);
}

// Makes the off-screen target fit the given size, reusing it while the size stays the same. After
// a failure nothing is kept, so BeginFrame tries again on the next scaled frame. It leaves
// framebuffer 0 bound when it has built a target; the caller does the binding.
bool GlWindow::EnsureTarget(int width, int height) {
    if (_targetFbo && width == _targetWidth && height == _targetHeight) return true;
    DeleteTarget();
    glGenFramebuffers(1, &_targetFbo);
    glGenRenderbuffers(1, &_targetColor);
    glGenRenderbuffers(1, &_targetDepth);
    // Renderbuffers are enough because the target is only drawn to and blitted, not sampled as a
    // texture.
    glBindRenderbuffer(GL_RENDERBUFFER, _targetColor);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, _targetDepth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, _targetFbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _targetColor);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _targetDepth);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        DeleteTarget();
        return false;
    }
    _targetWidth = width;
    _targetHeight = height;
    return true;
}

void GlWindow::ForgetTarget() {
    _targetFbo = _targetColor = _targetDepth = 0;
    _targetWidth = _targetHeight = 0;
    _targetBound = false;
}

// Needs the context that made the objects to be current. Zeroing the names makes a second call do
// nothing and forces EnsureTarget to build anew.
void GlWindow::DeleteTarget() {
    if (_targetFbo) glDeleteFramebuffers(1, &_targetFbo);
    if (_targetColor) glDeleteRenderbuffers(1, &_targetColor);
    if (_targetDepth) glDeleteRenderbuffers(1, &_targetDepth);
    _targetFbo = _targetColor = _targetDepth = 0;
    _targetWidth = _targetHeight = 0;
    _targetBound = false;
}

void GlWindow::BeginFrame() {
    const int screenW = Platform::Screen::width(), screenH = Platform::Screen::height();
    // At scale 1 the sizes agree and the engine draws straight to the drawable. Just the
    // framebuffer binding is set here; the viewport is left alone.
    const bool scaled = screenW != DrawableWidth() || screenH != DrawableHeight();
    // Without a complete target the frame goes to the drawable, in its lower-left corner.
    _targetBound = scaled && EnsureTarget(screenW, screenH);
    glBindFramebuffer(GL_FRAMEBUFFER, _targetBound ? _targetFbo : 0);
}

void GlWindow::Present() {
    // The frame is already in the drawable, or an earlier call has stretched it.
    if (!_targetBound) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _targetFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // A blit is clipped by the scissor test, so a rectangle left over from drawing would cut the
    // picture. The test stays off afterwards.
    glDisable(GL_SCISSOR_TEST);
    // Colour alone is copied: GL does not allow linear filtering when depth is part of a blit.
    glBlitFramebuffer(0, 0, _targetWidth, _targetHeight, 0, 0, DrawableWidth(), DrawableHeight(), GL_COLOR_BUFFER_BIT,
                      GL_LINEAR);
    // Leaves the drawable bound for reading as well, so a read-back between Present and Swap gets
    // the stretched picture.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    _targetBound = false;
}

void GlWindow::EndFrame() {
#ifdef __EMSCRIPTEN__
    glFlush(); // the browser keeps its own frames in flight, and WebGL may not wait on a fence
#else
    GLsync sent = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush(); // the rasteriser starts on this frame now, not when the next one fills its queue
    if (_frameFence) {
        // The frame before this one: usually done already, since the GPU works in order.
        glClientWaitSync(static_cast<GLsync>(_frameFence), GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
        glDeleteSync(static_cast<GLsync>(_frameFence));
    }
    _frameFence = sent;
#endif
}

void GlWindow::DropFrameFence() {
    if (_frameFence) glDeleteSync(static_cast<GLsync>(_frameFence));
    _frameFence = nullptr;
}

void GlWindow::Finish() {
    glFinish();
    DropFrameFence(); // everything is done, that frame too
}

WindowEvents GlWindow::PollEvents() {
    WindowEvents out;
    SDL_Window* window = AsWindow(_window);
    int windowW = 1, windowH = 1;
    SDL_GetWindowSize(window, &windowW, &windowH);
    // Mouse positions come in window units, the screen is in its own pixels: drawable pixels
    // (HiDPI differs from window units) times the render scale.
    const auto screenW = static_cast<float>(Platform::Screen::width()), screenH = static_cast<float>(Platform::Screen::height());
    const glm::vec2 toPixels{screenW / static_cast<float>(std::max(1, windowW)), screenH / static_cast<float>(std::max(1, windowH))};
    auto mousePoint = [&](int x, int y) {
        return Platform::Screen::FromTopLeft(glm::vec2(static_cast<float>(x), static_cast<float>(y)) * toPixels);
    };
    auto touchPoint = [&](float x, float y) { return Platform::Screen::FromTopLeft({x * screenW, y * screenH}); };
    auto fingerId = [](SDL_FingerID id) { return static_cast<int>(id & 0x3FFFFFFF) + 1; };

    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: out.quit = true; break;
        case SDL_RENDER_DEVICE_RESET: // the GPU objects are gone, the off-screen target and the last frame's fence too
            _frameFence = nullptr;
            ForgetTarget();
            out.contextLost = true;
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            _minimized = true;
            out.minimized = true;
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            _minimized = false;
            out.minimized = false;
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED: out.focused = true; break;
            case SDL_WINDOWEVENT_FOCUS_LOST: out.focused = false; break;
#ifdef __EMSCRIPTEN__
            // A hidden page (another tab, the phone's home screen) is an app in the background.
            case SDL_WINDOWEVENT_HIDDEN:
#endif
            case SDL_WINDOWEVENT_MINIMIZED:
                _minimized = true;
                out.minimized = true;
                break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_SHOWN:
                if (_minimized) {
                    _minimized = false;
                    out.minimized = false;
                }
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_RESIZED: out.resized = true; break;
            default: break;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // Touches arrive as fingers below; SDL's synthesised mouse copies are dropped.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
            Platform::Input::Feed({e.type == SDL_MOUSEBUTTONDOWN ? Platform::PointerPhase::Down : Platform::PointerPhase::Up,
                                   mousePoint(e.button.x, e.button.y), 0});
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            Platform::Input::Feed({Platform::PointerPhase::Move, mousePoint(e.motion.x, e.motion.y), 0});
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION: {
            const Platform::PointerPhase phase = e.type == SDL_FINGERDOWN ? Platform::PointerPhase::Down
                                                 : e.type == SDL_FINGERUP ? Platform::PointerPhase::Up
                                                                          : Platform::PointerPhase::Move;
            Platform::Input::Feed({phase, touchPoint(e.tfinger.x, e.tfinger.y), fingerId(e.tfinger.fingerId)});
            break;
        }
        case SDL_KEYDOWN:
            if (!e.key.repeat && (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK))
                Platform::BackButton::Press();
            if (!e.key.repeat && e.key.keysym.sym == SDLK_F1) Platform::DeveloperKey::Press();
            break;
        default: break;
        }
    }
    if (out.resized) ResizeScreen();
    return out;
}

} // namespace Render
