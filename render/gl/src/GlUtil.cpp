/*
 * Compiles a vertex and a fragment body into a linked GL program, with the dialect prelude put in
 * front of each. BuildProgram runs both compiles, links the results and hands the program to the
 * caller to delete. On a failed compile or link it deletes what it had made, writes the driver's
 * log to `error` and returns 0.
 */
#include "GlUtil.h"

#include <vector>

namespace Render::Detail {

const char* ShaderPrelude() {
    return GlIsDesktop() ? "#version 330 core\n#define NOPERSPECTIVE noperspective\n"
                         : "#version 300 es\nprecision highp float;\nprecision highp int;\n#define NOPERSPECTIVE\n";
}

namespace {
GLuint Compile(GLenum kind, const char* name, const char* body, std::string& error) {
    const GLuint shader = glCreateShader(kind);
    // GL joins the two strings into one source. The prelude comes first because #version has to
    // open a shader; the null length array means both strings end at their NUL.
    const char* parts[2] = {ShaderPrelude(), body};
    glShaderSource(shader, 2, parts, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // A driver without a message may report length 0; one zero byte still gives a terminated
    // string to append.
    std::vector<char> log(static_cast<size_t>(length > 0 ? length : 1), '\0');
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    error = std::string(name) + (kind == GL_VERTEX_SHADER ? " vertex" : " fragment") + " shader: " + log.data();
    glDeleteShader(shader);
    return 0;
}
} // namespace

GLuint BuildProgram(const char* name, const char* vertexBody, const char* fragmentBody, std::string& error) {
    const GLuint vs = Compile(GL_VERTEX_SHADER, name, vertexBody, error);
    if (!vs) return 0;
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, name, fragmentBody, error);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // An attached shader is only marked here and goes away with its program, so the program is all
    // that is left to delete.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) return program;
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> log(static_cast<size_t>(length > 0 ? length : 1), '\0');
    glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
    error = std::string(name) + " program: " + log.data();
    glDeleteProgram(program);
    return 0;
}

} // namespace Render::Detail
