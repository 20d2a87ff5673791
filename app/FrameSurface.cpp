/*
 * Switches the renderer on or off for each frame and takes the window, if any, through it.
 */
#include "FrameSurface.h"

#include <chrono>
#include <thread>

#include "platform/graphics/Renderer.h"
#include "render/GlWindow.h"

namespace Roofshot::App {

void FrameSurface::BeginFrame(Platform::RenderSystem* render, bool pictureWanted) {
    if (render) render->SetEnabled(_windowed ? !*_minimized : pictureWanted);
    if (_window) _window->BeginFrame();
}

void FrameSurface::Present() {
    if (_window) _window->Present();
}

void FrameSurface::Show() {
    // A default-made surface leaves here, before its null pointers are read.
    if (!_windowed) return;
#ifndef __EMSCRIPTEN__
    if (*_minimized) {
        // Holds a minimized run to at most 20 frames a second (1000 / 50).
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return;
    }
#endif
    _window->Swap();
}

} // namespace Roofshot::App
