// In a browser: SDL2's emscripten video driver gives a WebGL 2 (GLES 3.0) context on the
// page's canvas, and a cleared frame reads back. The result goes to the page title.
#include <SDL.h>
#include <SDL_opengles2.h>
#include <emscripten.h>

#include <cstdio>

namespace {

// EM_ASM runs at once, while the title buffer is still alive, and UTF8ToString turns its address
// into a JavaScript string. A detail too long for the buffer is cut off.
void Finish(bool ok, const char* detail)
{
    char title[256];
    std::snprintf(title, sizeof title, "web-gl-check: %s (%s)", ok ? "PASS" : "FAIL", detail);
    std::printf("%s\n", title);
    EM_ASM({ document.title = UTF8ToString($0); }, title);
}

} // namespace

int main()
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        Finish(false, SDL_GetError());
        return 1;
    }
    // The attributes must be set before the window is created to take effect.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_Window* window = SDL_CreateWindow("check", 0, 0, 64, 64, SDL_WINDOW_OPENGL);
    // A failed window also leaves context null, so the one test below covers both.
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr) {
        Finish(false, SDL_GetError());
        return 1;
    }
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Zeros are not green, so a read that writes nothing fails the check. The pixel is read before
    // main returns to the browser, which may discard the frame after showing it.
    unsigned char pixel[4] = {};
    glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    std::printf("GL_VERSION %s, pixel %d %d %d\n", version ? version : "?", pixel[0], pixel[1],
                pixel[2]);
    const bool green = pixel[0] == 0 && pixel[1] == 255 && pixel[2] == 0;
    Finish(green && version != nullptr, version ? version : "no GL_VERSION");
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    return 0;
}
