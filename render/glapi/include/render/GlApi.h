#pragma once
// The GL entry points of the back ends: libepoxy's loader on the desktop (OpenGL 3.3 core or
// GLES 3.0, whichever the context is), WebGL 2 as GLES 3.0 in the browser.
#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif

namespace Render {

// The context speaks desktop OpenGL (not GLES): decides the shaders' dialect.
inline bool GlIsDesktop() {
#ifdef __EMSCRIPTEN__
    return false;
#else
    return epoxy_is_desktop_gl();
#endif
}

} // namespace Render
