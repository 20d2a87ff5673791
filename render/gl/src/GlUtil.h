#pragma once
// Small GL helpers shared by the renderer's parts. Everything here needs a current context.
#include "render/GlApi.h"

#include <string>

namespace Render::Detail {

// Shaders are written once for GLSL 3.30 core and GLSL ES 3.00: this prefix picks the dialect.
const char* ShaderPrelude();

// A linked program, or 0 with the compiler's or linker's message in `error`.
GLuint BuildProgram(const char* name, const char* vertexBody, const char* fragmentBody, std::string& error);

} // namespace Render::Detail
