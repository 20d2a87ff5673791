/*
 * Draws one frame of meshes, sky, particles, vignette and UI with OpenGL from the draw lists the
 * platform builds. Render makes the GL objects on first use, builds the lists and runs the passes
 * in a fixed order, since later passes rely on the depth buffer and GL state earlier ones leave.
 * UI items are first gathered on the CPU into vertices and batches, then uploaded and drawn
 * together. Meshes and sprites are cached and uploaded when first needed. After a lost context the
 * GL names are forgotten and everything is rebuilt from CPU data, so a current context is needed
 * wherever GL objects are made, used or deleted.
 */
#include "render/GlRenderer.h"

#include "render/GlApi.h"
#include <stb_image.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <span>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "GlUtil.h"
#include "Shaders.h"
#include "platform/DrawLists.h"
#include "platform/content/Resources.h"
#include "platform/core/EngineLog.h"
#include "platform/core/Screen.h"
#include "platform/core/Time.h"
#include "render/FontAtlas.h"
#include "render/TextLayout.h"

namespace Render {

namespace {

using Platform::Color;
using Platform::SceneDrawList;

// Measured in pixels of the glyph atlas, not of the screen; DrawUiBatches divides it by twice the
// atlas spread to get distance-field units, so the outline grows with the text.
constexpr float OutlineBasePixels = 2.5f;
constexpr int RectFloats = 17; // position 2, local 2, colour 4, rect 4, params 4, pixels per unit 1
constexpr int TextFloats = 13; // position 2, uv 2, colour 4, outline 4, smoothing 1
constexpr int ParticleFloats = 8; // centre 3, size 1, colour 4: one ParticleDrawItem
// DrawParticles uploads the item array byte for byte as instance data, so a field added to
// ParticleDrawItem must also change the attribute offsets in BuildGpu.
static_assert(sizeof(Platform::ParticleDrawItem) == ParticleFloats * sizeof(float));

// The GPU copy of one mesh in one shading variant. For an indexed copy count is a number of
// indices, for a flat one a number of vertices.
struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0; // a flat copy has no index buffer
    GLsizei count = 0;
    // Weak on purpose: the cache must not keep a mesh alive, and PurgeMeshes recognises a dead one
    // by this pointer having expired.
    std::weak_ptr<const Platform::Mesh> source;
};

// Flat and smooth copies of one mesh are cached apart.
uint64_t MeshKey(const Platform::Mesh& mesh, bool flat) { return (mesh.Id() << 1) | (flat ? 1u : 0u); }

// A cache entry outlives its texture: losing the context clears only the texture name, and
// SpriteTexture uploads the kept pixels again without reading the file. The failed flag keeps a
// missing file from being tried and logged anew on each draw.
struct Sprite {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba; // the CPU copy a rebuild uploads again
    GLuint texture = 0;
    bool failed = false;
};

void PushColor(std::vector<float>& v, const Color& c) { v.insert(v.end(), {c.r, c.g, c.b, c.a}); }

// Screen pixels per element unit of a UI item (the geometric mean of its two axes' scales).
float PixelsPerUnit(const glm::mat3& toScreen) {
    // The determinant is the area scale, so its root is the mean length scale: axes scaled by 2
    // and 8 give 16 and then 4. A collapsed or non-finite transform yields 1, which keeps later
    // divisions and shader inputs finite.
    const float det = std::abs(toScreen[0][0] * toScreen[1][1] - toScreen[0][1] * toScreen[1][0]);
    return det > 0 && std::isfinite(det) ? std::sqrt(det) : 1.0f;
}

// Weighted for how bright a colour looks, which decides whether a text gets a dark outline: white
// gives 1, pure green 0.7152, pure red only 0.2126.
float Luminance(const Color& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// True when the mesh's bounds lie wholly outside one side of the view (in clip space, where the
// sides are planes for points in front of and behind the camera alike): the GPU would clip away
// every triangle, after transforming each vertex and setting up each triangle.
bool OutsideView(const glm::mat4& modelViewProjection, const Platform::MeshBounds& bounds) {
    // One counter per side: left, right, bottom, top, near, far. A side rejects the box only if
    // all eight corners are beyond it, so a box that passes may still be invisible, but a visible
    // one is not dropped.
    int outside[6] = {0, 0, 0, 0, 0, 0};
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of the corner number pick min or max per axis: corner 5 (binary 101) is
        // max x, min y, max z.
        const glm::vec4 p = modelViewProjection * glm::vec4(corner & 1 ? bounds.max.x : bounds.min.x,
                                                            corner & 2 ? bounds.max.y : bounds.min.y,
                                                            corner & 4 ? bounds.max.z : bounds.min.z, 1.0f);
        outside[0] += p.x < -p.w;
        outside[1] += p.x > p.w;
        outside[2] += p.y < -p.w;
        outside[3] += p.y > p.w;
        outside[4] += p.z < -p.w;
        outside[5] += p.z > p.w;
    }
    return std::find(std::begin(outside), std::end(outside), 8) != std::end(outside);
}

// Stride and offset are counted in floats. The call records into the vertex array bound now and
// captures the buffer bound to GL_ARRAY_BUFFER now, so both must be bound first. A divisor of 1
// advances the attribute once per instance; 0 leaves the per-vertex default.
void SetAttribute(GLuint index, GLint size, int stride, int offset, GLuint divisor = 0) {
    glEnableVertexAttribArray(index);
    glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, stride * static_cast<GLsizei>(sizeof(float)),
                          reinterpret_cast<const void*>(static_cast<uintptr_t>(offset) * sizeof(float)));
    if (divisor) glVertexAttribDivisor(index, divisor);
}

} // namespace

// Holds two kinds of state: GL names, which ForgetGpu resets, and CPU data such as fonts, sprite
// pixels and options, which survives a lost context. A new GL name has to be added to ForgetGpu
// and DeleteGpu as well as BuildGpu.
struct GlRenderer::Impl {
    GlRendererOptions options;
    Platform::RenderStats stats;
    FontAtlas fonts;
    bool initialized = false;
    // Set before the load is attempted, so fonts are loaded at most once, even when that fails.
    bool fontsTried = false;
    // Stops Render from compiling the programs and logging the same error every frame.
    // OnContextLost clears it, and so does a later successful Initialize.
    bool initFailed = false;
    StartTimes startTimes;
    bool firstRenderTimed = false;

    struct MeshProgram {
        GLuint id = 0;
        GLint model, normalMatrix, viewProjection, color, unlit, lightDirection, lightColor, ambient;
        int unlitSet = -1; // the value uUnlit holds, -1 when not known
    } mesh, flatMesh; // colour interpolated across a triangle, or the same at its three corners
    struct SkyProgram {
        GLuint id = 0;
        GLint inverseViewProjection, top, horizon, bottom, exponent;
    } sky, curvedSky; // a linear gradient (exponent 1) needs no pow per pixel
    struct {
        GLuint id = 0;
        GLint intensity, smoothness, color;
    } vignette;
    struct {
        GLuint id = 0;
        GLint view, projection;
    } particle;
    struct {
        GLuint id = 0;
        GLint screenSize, texture, textured;
    } uiRect;
    struct {
        GLuint id = 0;
        GLint screenSize;
    } uiPlainRect; // no sprite, no fill
    struct {
        GLuint id = 0;
        GLint screenSize, atlas, outlineWidth;
    } uiText;

    // Full-screen passes read no vertex attributes, yet a core profile still demands a bound
    // vertex array, hence the empty one. The two buffers are shared by both stream sets because
    // their contents are not rewritten per frame.
    GLuint emptyVao = 0, particleQuadVbo = 0, quadIbo = 0;
    // The buffers written anew every frame, twice over, used by turns: a CPU rasteriser still
    // drawing the last frame would make a write to its buffers wait until it is done, and the
    // next frame could not be prepared while the last one rasterises.
    struct StreamBuffers {
        GLuint particleVao = 0, particleInstanceVbo = 0;
        GLuint rectVao = 0, rectVbo = 0, textVao = 0, textVbo = 0;
    };
    std::array<StreamBuffers, 2> streams;
    // Flipped once per frame in Render, before any pass; all passes of a frame must see the same
    // value.
    size_t streamIndex = 0;
    StreamBuffers& stream() { return streams[streamIndex]; }
    // Number of quads the shared index buffer can address; 0 means it has no contents yet.
    size_t quadCapacity = 0;
    GLuint whiteTexture = 0, atlasTexture = 0;
    bool atlasFresh = false; // the whole atlas must be uploaded (new texture)

    // Keyed by MeshKey, so one mesh may own two entries. References to elements of an
    // unordered_map stay valid while others are added, which lets MeshFor hand out pointers.
    std::unordered_map<uint64_t, GpuMesh> meshes;
    std::unordered_map<std::string, Sprite> sprites;

    Platform::DrawLists lists;
    TextLayout layout;
    std::vector<GlyphQuad> glyphs;
    std::vector<float> rectVertices, textVertices;
    // Kept as a member, like the vertex vectors, so its memory is reused from frame to frame.
    std::vector<std::pair<float, uint32_t>> meshOrder; // view depth, index in the draw list
    // The frame's UI: all vertices of each kind, cut into draws that keep the list's order.
    struct UiBatch {
        // For a text batch firstQuad counts in textVertices, otherwise in rectVertices; the two
        // kinds are numbered separately.
        bool text, plain;
        GLuint texture;
        size_t firstQuad, quads;
    };
    std::vector<UiBatch> uiBatches;
    // Quads from these counts to the end of each vertex vector form the open batch. Flushing turns
    // them into a UiBatch and moves the count up.
    size_t rectClosed = 0, textClosed = 0; // quads already in a batch
    GLuint rectTexture = 0;                // of the open image batch
    bool rectPlain = false;
    // Size of the coordinate space UI vertices are in, taken from Platform::Screen. It may differ
    // from the viewport size handed to Render.
    int screenWidth = 1, screenHeight = 1;
    int64_t framesSincePurge = 0;

    bool BuildGpu(std::string& error);
    void ForgetGpu();
    void DeleteGpu();
    void EnsureFonts();
    GpuMesh* MeshFor(const Platform::MeshPtr& mesh, bool flat);
    GLuint SpriteTexture(std::string_view name);
    void EnsureQuadIndices(size_t quads);
    void PurgeMeshes();

    void DrawSky(const SceneDrawList& scene);
    void DrawMeshes(const SceneDrawList& scene);
    void DrawParticles(const SceneDrawList& scene);
    void DrawVignette(const SceneDrawList& scene);
    void DrawUi();
    void AppendRect(const Platform::UI::UIDrawItem& item);
    void AppendText(const Platform::UI::UIDrawItem& item);
    void FlushRects();
    void FlushTexts();
    void DrawUiBatches();
};

// Compiles the programs, then makes the vertex arrays, buffers and textures. It returns at the
// first program that fails and leaves what was made so far; Initialize clears that up through
// DeleteGpu.
bool GlRenderer::Impl::BuildGpu(std::string& error) {
    using namespace Detail;
    // Shader variants share one source and differ by a define put in front. The strings are named
    // locals because the loop below holds only their character pointers.
    const std::string flatVertex = std::string("#define FLAT\n") + Shaders::MeshVertex;
    const std::string flatFragment = std::string("#define FLAT\n") + Shaders::MeshFragment;
    for (auto [program, name, vertex, fragment] :
         {std::tuple{&mesh, "mesh", Shaders::MeshVertex, Shaders::MeshFragment},
          std::tuple{&flatMesh, "flat mesh", flatVertex.c_str(), flatFragment.c_str()}}) {
        program->id = BuildProgram(name, vertex, fragment, error);
        if (!program->id) return false;
        program->model = glGetUniformLocation(program->id, "uModel");
        program->normalMatrix = glGetUniformLocation(program->id, "uNormalMatrix");
        program->viewProjection = glGetUniformLocation(program->id, "uViewProjection");
        program->color = glGetUniformLocation(program->id, "uColor");
        program->unlit = glGetUniformLocation(program->id, "uUnlit");
        program->lightDirection = glGetUniformLocation(program->id, "uLightDirection");
        program->lightColor = glGetUniformLocation(program->id, "uLightColor");
        program->ambient = glGetUniformLocation(program->id, "uAmbient");
    }

    const std::string curvedSkyFragment = std::string("#define CURVED\n") + Shaders::SkyFragment;
    for (auto [program, name, fragment] : {std::tuple{&sky, "sky", Shaders::SkyFragment},
                                           std::tuple{&curvedSky, "curved sky", curvedSkyFragment.c_str()}}) {
        program->id = BuildProgram(name, Shaders::SkyVertex, fragment, error);
        if (!program->id) return false;
        program->inverseViewProjection = glGetUniformLocation(program->id, "uInverseViewProjection");
        program->top = glGetUniformLocation(program->id, "uTop");
        program->horizon = glGetUniformLocation(program->id, "uHorizon");
        program->bottom = glGetUniformLocation(program->id, "uBottom");
        program->exponent = glGetUniformLocation(program->id, "uExponent");
    }

    vignette.id = BuildProgram("vignette", Shaders::FullScreenVertex, Shaders::VignetteFragment, error);
    if (!vignette.id) return false;
    vignette.intensity = glGetUniformLocation(vignette.id, "uIntensity");
    vignette.smoothness = glGetUniformLocation(vignette.id, "uSmoothness");
    vignette.color = glGetUniformLocation(vignette.id, "uColor");

    particle.id = BuildProgram("particle", Shaders::ParticleVertex, Shaders::ParticleFragment, error);
    if (!particle.id) return false;
    particle.view = glGetUniformLocation(particle.id, "uView");
    particle.projection = glGetUniformLocation(particle.id, "uProjection");

    uiRect.id = BuildProgram("ui image", Shaders::UiRectVertex, Shaders::UiRectFragment, error);
    if (!uiRect.id) return false;
    uiRect.screenSize = glGetUniformLocation(uiRect.id, "uScreenSize");
    uiRect.texture = glGetUniformLocation(uiRect.id, "uTexture");
    uiRect.textured = glGetUniformLocation(uiRect.id, "uTextured");

    const std::string plainRect = std::string("#define PLAIN\n") + Shaders::UiRectFragment;
    uiPlainRect.id = BuildProgram("ui plain image", Shaders::UiRectVertex, plainRect.c_str(), error);
    if (!uiPlainRect.id) return false;
    uiPlainRect.screenSize = glGetUniformLocation(uiPlainRect.id, "uScreenSize");

    uiText.id = BuildProgram("ui text", Shaders::UiTextVertex, Shaders::UiTextFragment, error);
    if (!uiText.id) return false;
    uiText.screenSize = glGetUniformLocation(uiText.id, "uScreenSize");
    uiText.atlas = glGetUniformLocation(uiText.id, "uAtlas");
    uiText.outlineWidth = glGetUniformLocation(uiText.id, "uOutlineWidth");

    glGenVertexArrays(1, &emptyVao);
    glGenBuffers(1, &particleQuadVbo);
    glBindBuffer(GL_ARRAY_BUFFER, particleQuadVbo);
    // Corners run around the square, as GL_TRIANGLE_FAN in DrawParticles needs; a row-by-row order
    // would draw a folded shape.
    const float corners[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glGenBuffers(1, &quadIbo);
    // A rebuilt index buffer is empty, so the capacity must go back to 0 or EnsureQuadIndices
    // would see nothing to do.
    quadCapacity = 0;
    for (StreamBuffers& set : streams) {
        // Particles: one unit quad, instanced.
        glGenVertexArrays(1, &set.particleVao);
        glBindVertexArray(set.particleVao);
        glBindBuffer(GL_ARRAY_BUFFER, particleQuadVbo);
        SetAttribute(0, 2, 2, 0);
        glGenBuffers(1, &set.particleInstanceVbo);
        glBindBuffer(GL_ARRAY_BUFFER, set.particleInstanceVbo);
        // Location 1 takes centre and size together as four floats, location 2 the colour that
        // starts at float 4; both step once per particle.
        SetAttribute(1, 4, ParticleFloats, 0, 1);
        SetAttribute(2, 4, ParticleFloats, 4, 1);

        // UI: quads of four vertices sharing one index buffer.
        glGenVertexArrays(1, &set.rectVao);
        glBindVertexArray(set.rectVao);
        glGenBuffers(1, &set.rectVbo);
        glBindBuffer(GL_ARRAY_BUFFER, set.rectVbo);
        // These offsets must match the order in which AppendRect pushes its floats: 2 + 2 + 4 + 4
        // + 4 + 1 makes the 17 of RectFloats.
        SetAttribute(0, 2, RectFloats, 0);
        SetAttribute(1, 2, RectFloats, 2);
        SetAttribute(2, 4, RectFloats, 4);
        SetAttribute(3, 4, RectFloats, 8);
        SetAttribute(4, 4, RectFloats, 12);
        SetAttribute(5, 1, RectFloats, 16);
        // The element buffer binding is stored in the vertex array, so it is made while that array
        // is bound. Only the name is stored: the buffer can be filled or enlarged later.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIbo);

        glGenVertexArrays(1, &set.textVao);
        glBindVertexArray(set.textVao);
        glGenBuffers(1, &set.textVbo);
        glBindBuffer(GL_ARRAY_BUFFER, set.textVbo);
        SetAttribute(0, 2, TextFloats, 0);
        SetAttribute(1, 2, TextFloats, 2);
        SetAttribute(2, 4, TextFloats, 4);
        SetAttribute(3, 4, TextFloats, 8);
        SetAttribute(4, 1, TextFloats, 12);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIbo);
    }
    glBindVertexArray(0);
    EnsureQuadIndices(256);

    // One white pixel stands in for an empty sprite name and for a sprite that failed to load, so
    // callers always get a usable texture; comparing against it also tells AppendRect that no
    // image is involved.
    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &whiteTexture);
    glBindTexture(GL_TEXTURE_2D, whiteTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    // The default minifying filter expects mipmaps. Without this setting a texture with only level
    // 0 is incomplete and does not sample its own pixels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    glGenTextures(1, &atlasTexture);
    glBindTexture(GL_TEXTURE_2D, atlasTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Only the name and sampling settings exist so far; DrawUiBatches allocates the storage with
    // the first upload.
    atlasFresh = true;
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

// Drops every GL name without calling GL, because names from a lost context mean nothing in the
// next one. Clearing initialized makes the next Render build everything again.
void GlRenderer::Impl::ForgetGpu() {
    mesh.id = flatMesh.id = sky.id = curvedSky.id = vignette.id = particle.id = uiRect.id = uiPlainRect.id = uiText.id = 0;
    emptyVao = particleQuadVbo = quadIbo = 0;
    streams = {};
    quadCapacity = 0;
    whiteTexture = atlasTexture = 0;
    meshes.clear(); // rebuilt from the live meshes when they are next drawn
    for (auto& [name, sprite] : sprites) sprite.texture = 0;
    initialized = false;
}

// Also copes with a half-finished BuildGpu: the GL delete calls ignore the name 0, which is what
// objects not yet made still hold. Ends in ForgetGpu so that no deleted name is used or deleted
// twice.
void GlRenderer::Impl::DeleteGpu() {
    for (GLuint p : {mesh.id, flatMesh.id, sky.id, curvedSky.id, vignette.id, particle.id, uiRect.id, uiPlainRect.id, uiText.id})
        if (p) glDeleteProgram(p);
    glDeleteVertexArrays(1, &emptyVao);
    const GLuint buffers[] = {particleQuadVbo, quadIbo};
    glDeleteBuffers(2, buffers);
    for (const StreamBuffers& set : streams) {
        const GLuint vaos[] = {set.particleVao, set.rectVao, set.textVao};
        glDeleteVertexArrays(3, vaos);
        const GLuint streamed[] = {set.particleInstanceVbo, set.rectVbo, set.textVbo};
        glDeleteBuffers(3, streamed);
    }
    const GLuint textures[] = {whiteTexture, atlasTexture};
    glDeleteTextures(2, textures);
    for (auto& [id, m] : meshes) {
        glDeleteVertexArrays(1, &m.vao);
        const GLuint b[] = {m.vbo, m.ibo};
        glDeleteBuffers(2, b);
    }
    for (auto& [name, sprite] : sprites)
        if (sprite.texture) glDeleteTextures(1, &sprite.texture);
    ForgetGpu();
}

// Runs when the first UI item is drawn or Fonts() is called, so a program without UI does not pay
// for it. If loading fails, AppendText returns early and images are still drawn.
void GlRenderer::Impl::EnsureFonts() {
    if (fontsTried) return;
    fontsTried = true;
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    const auto regular = options.regularFont.empty() ? FontAtlas::DefaultRegular() : options.regularFont;
    const auto bold = options.boldFont.empty() ? FontAtlas::DefaultBold() : options.boldFont;
    if (!fonts.Load(regular, bold, error)) Platform::EngineLog::Error("Renderer: texts are not drawn: " + error);
    startTimes.fontsMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Grows by doubling and never shrinks, so a UI that gains quads slowly does not rebuild the buffer
// each frame. With 256 in place, a request for 600 goes to 512 and then 1024.
void GlRenderer::Impl::EnsureQuadIndices(size_t quads) {
    if (quads <= quadCapacity) return;
    size_t capacity = std::max<size_t>(quadCapacity * 2, 256);
    while (capacity < quads) capacity *= 2;
    std::vector<uint32_t> indices;
    indices.reserve(capacity * 6);
    // Each quad becomes two triangles over its four vertices: quad 1 gives 4, 5, 6 and 4, 6, 7.
    // Both triangles use the diagonal from the first to the third vertex, so vertices must go
    // around the quad.
    for (uint32_t q = 0; q < capacity; ++q) {
        const uint32_t b = q * 4;
        indices.insert(indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
    // The index buffer is part of every UI vertex array; bind it through one of them.
    glBindVertexArray(streams[0].rectVao);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)), indices.data(),
                 GL_STATIC_DRAW);
    glBindVertexArray(0);
    quadCapacity = capacity;
}

// Returns the cached copy or builds it. Vertex data is read only when the entry is made; later
// calls with the same id and variant just look it up. The pointer holds until PurgeMeshes,
// ForgetGpu or DeleteGpu removes the entry.
GpuMesh* GlRenderer::Impl::MeshFor(const Platform::MeshPtr& source, bool flat) {
    auto [it, added] = meshes.try_emplace(MeshKey(*source, flat));
    GpuMesh& g = it->second;
    if (!added) return &g;
    g.source = source;
    const auto& vertices = source->Vertices();
    const auto& normals = source->Normals();
    const auto& indices = source->Indices();
    std::vector<float> interleaved;
    if (flat) {
        // Every triangle on its own, with its face normal.
        interleaved.reserve(indices.size() * 6);
        // The test on t + 2 drops an incomplete triangle at the end: with 7 indices the loop runs
        // for 0 and 3 and stops at 6.
        for (size_t t = 0; t + 2 < indices.size(); t += 3) {
            const glm::vec3& a = vertices[indices[t]];
            const glm::vec3& b = vertices[indices[t + 1]];
            const glm::vec3& c = vertices[indices[t + 2]];
            glm::vec3 n = glm::cross(b - a, c - a);
            const float len = glm::length(n);
            // A triangle without area has a zero cross product, and dividing by its length would
            // give NaN normals; the first corner's own normal is used instead.
            n = len > 0 ? n / len : normals[indices[t]];
            for (const glm::vec3* p : {&a, &b, &c}) interleaved.insert(interleaved.end(), {p->x, p->y, p->z, n.x, n.y, n.z});
        }
    } else {
        interleaved.reserve(vertices.size() * 6);
        // Position and normal are paired by index, so the mesh must supply at least as many
        // normals as vertices.
        for (size_t i = 0; i < vertices.size(); ++i)
            interleaved.insert(interleaved.end(),
                               {vertices[i].x, vertices[i].y, vertices[i].z, normals[i].x, normals[i].y, normals[i].z});
    }
    glGenVertexArrays(1, &g.vao);
    glBindVertexArray(g.vao);
    glGenBuffers(1, &g.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(interleaved.size() * sizeof(float)), interleaved.data(),
                 GL_STATIC_DRAW);
    SetAttribute(0, 3, 6, 0);
    SetAttribute(1, 3, 6, 3);
    // The flat copy shares no vertices between triangles, so indices would gain nothing. Its ibo
    // stays 0, which is how DrawMeshes picks glDrawArrays.
    if (!flat) {
        glGenBuffers(1, &g.ibo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)), indices.data(),
                     GL_STATIC_DRAW);
    }
    // Unbound so that a later element buffer binding cannot change this mesh's vertex array.
    glBindVertexArray(0);
    // Six floats make one vertex in the flat copy; two triangles are 36 floats, so 6 vertices.
    g.count = static_cast<GLsizei>(flat ? interleaved.size() / 6 : indices.size());
    return &g;
}

// Walks the whole cache, so Render calls it only now and then; a dead mesh's copy may linger until
// the next pass.
void GlRenderer::Impl::PurgeMeshes() {
    // Meshes nobody holds any more (a destroyed level's) give their GPU copies back.
    for (auto it = meshes.begin(); it != meshes.end();) {
        if (it->second.source.expired()) {
            glDeleteVertexArrays(1, &it->second.vao);
            const GLuint b[] = {it->second.vbo, it->second.ibo};
            glDeleteBuffers(2, b);
            // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
            it = meshes.erase(it);
        } else {
            ++it;
        }
    }
}

// Gives the texture for a sprite name, reading the file only the first time the name is seen. A
// failure is remembered for the life of the renderer and answered with the white texture.
GLuint GlRenderer::Impl::SpriteTexture(std::string_view name) {
    if (name.empty()) return whiteTexture;
    auto [it, added] = sprites.try_emplace(std::string(name));
    Sprite& s = it->second;
    if (added) {
        std::filesystem::path file = Platform::Resources::Root() / std::string(name);
        std::error_code ec;
        // The name is used as it is only if it has an extension and exists; otherwise ".png" is
        // appended, so "icons/star" becomes "icons/star.png". The error_code overload keeps a file
        // system error from throwing.
        if (!file.has_extension() || !std::filesystem::exists(file, ec)) file += ".png";
        int w = 0, h = 0, n = 0;
        // A name CheckPath objects to is never opened and counts as failed. The last argument, 4,
        // makes the loader return RGBA whatever the file holds, which the size computed below
        // depends on.
        unsigned char* pixels = Platform::Resources::CheckPath(std::string(name)) ? nullptr
                                                                                   : stbi_load(file.c_str(), &w, &h, &n, 4);
        if (!pixels) {
            s.failed = true;
            Platform::EngineLog::Warning("Renderer: the sprite \"" + std::string(name) +
                                         "\" cannot be read; it is drawn as a plain rectangle");
        } else {
            s.width = w;
            s.height = h;
            s.rgba.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
            stbi_image_free(pixels);
        }
    }
    if (s.failed) return whiteTexture;
    // Reached on first use and again after a lost context, when the pixels are still in memory but
    // the texture name is 0.
    if (!s.texture) {
        glGenTextures(1, &s.texture);
        glBindTexture(GL_TEXTURE_2D, s.texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, s.width, s.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, s.rgba.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    return s.texture;
}

// Must follow DrawMeshes, since it fills just the pixels still at the far depth. When a sky exists
// Render does not clear the colour, so this pass must then cover everything the meshes left.
void GlRenderer::Impl::DrawSky(const SceneDrawList& scene) {
    if (!scene.Sky()) return;
    const Platform::Material& skybox = *scene.Sky();
    // Cutting the view down to its 3x3 part removes the camera's position, so the sky turns with
    // the camera but does not shift as it moves.
    const glm::mat4 rotationOnly = glm::mat4(glm::mat3(scene.View().view));
    const glm::mat4 inverse = glm::inverse(scene.View().projection * rotationOnly);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL); // only where no mesh was drawn (the depth buffer still holds the far plane)
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    const auto& program = skybox.exponent != 1.0f ? curvedSky : sky;
    glUseProgram(program.id);
    glUniformMatrix4fv(program.inverseViewProjection, 1, GL_FALSE, glm::value_ptr(inverse));
    // Passing the address of r hands over four floats, which relies on Color holding r, g, b, a
    // next to each other.
    glUniform4fv(program.top, 1, &skybox.topColor.r);
    glUniform4fv(program.horizon, 1, &skybox.horizonColor.r);
    glUniform4fv(program.bottom, 1, &skybox.bottomColor.r);
    glUniform1f(program.exponent, skybox.exponent);
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // DrawParticles does not set a depth function of its own and relies on GL_LESS being back in
    // place.
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    stats.sky = true;
    ++stats.drawCalls;
}

// Draws the opaque meshes, nearest first, skipping those out of view. Uniforms, programs and
// vertex arrays are set again only where they differ from the last draw.
void GlRenderer::Impl::DrawMeshes(const SceneDrawList& scene) {
    if (scene.Meshes().empty()) return;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    // Our world is left-handed and the view mirrors Z, so outward faces wind clockwise on screen.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
    const glm::mat4 viewProjection = scene.View().projection * scene.View().view;
    const Platform::SceneLighting& light = scene.Lighting();
    // Uniform values belong to a program, so both programs need the frame's camera and light even
    // if one ends up unused.
    for (MeshProgram* program : {&mesh, &flatMesh}) {
        glUseProgram(program->id);
        glUniformMatrix4fv(program->viewProjection, 1, GL_FALSE, glm::value_ptr(viewProjection));
        glUniform3fv(program->lightDirection, 1, glm::value_ptr(light.direction));
        glUniform3f(program->lightColor, light.color.r, light.color.g, light.color.b);
        glUniform3f(program->ambient, light.ambient.r, light.ambient.g, light.ambient.b);
        program->unlitSet = -1;
    }
    // The loop above bound flatMesh last, so the tracking starts there; reordering that list means
    // changing this line too.
    const MeshProgram* current = &flatMesh;

    // Nearest first: what lies behind fails the depth test before it is shaded and written, the
    // cheapest pixel a CPU rasteriser has. The sort is stable, so meshes at one depth keep their order.
    const std::span<const Platform::MeshDrawItem> items = scene.Meshes();
    const glm::mat4& view = scene.View().view;
    // glm stores columns first, so this collects the third row of the view matrix. Its dot product
    // with a model's translation is the view-space z of the mesh's origin, without a full matrix
    // product. Sorting by origin is only approximate, which is enough because the depth test
    // settles what is seen.
    const glm::vec4 depthRow(view[0][2], view[1][2], view[2][2], view[3][2]);
    meshOrder.clear();
    for (size_t i = 0; i < items.size(); ++i)
        meshOrder.emplace_back(std::abs(glm::dot(depthRow, items[i].model[3])), static_cast<uint32_t>(i));
    std::stable_sort(meshOrder.begin(), meshOrder.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    GLuint boundVao = 0;
    for (const auto& [depth, index] : meshOrder) {
        const Platform::MeshDrawItem& item = items[index];
        ++stats.meshes; // drawn or seen to give no pixel
        // Bounds are in the mesh's own space, so the model matrix is part of the product. Skipping
        // comes before MeshFor, so a mesh that has not yet been in view is not uploaded.
        if (OutsideView(viewProjection * item.model, item.mesh->Bounds())) continue;
        const Platform::Material& material = *item.material;
        const bool unlit = material.shader == Platform::MaterialShader::Unlit;
        // Flat shading matters only for lit materials. An unlit one takes the indexed copy, as its
        // colour does not depend on normals, though it still runs with the flat program.
        const bool flat = material.flatShading && material.shader == Platform::MaterialShader::Lit;
        GpuMesh* g = MeshFor(item.mesh, flat);
        // One colour per face (flat copy) or per mesh (unlit): no interpolation needed.
        MeshProgram& program = flat || unlit ? flatMesh : mesh;
        if (&program != current) glUseProgram((current = &program)->id);
        const glm::mat4& model = item.model;
        // The inverse transpose keeps normals perpendicular to the surface under uneven scaling: a
        // scale of (2, 1, 1) multiplies normals by (0.5, 1, 1).
        const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(model)));
        glUniformMatrix4fv(program.model, 1, GL_FALSE, glm::value_ptr(model));
        glUniformMatrix3fv(program.normalMatrix, 1, GL_FALSE, glm::value_ptr(normalMatrix));
        glUniform4fv(program.color, 1, &material.color.r);
        if (int(unlit) != program.unlitSet) glUniform1i(program.unlit, program.unlitSet = int(unlit));
        // A MeshFor call that builds a copy changes the binding, but the copy then has a new name
        // that differs from boundVao, so it gets bound here and the tracking stays right.
        if (g->vao != boundVao) glBindVertexArray(boundVao = g->vao);
        if (g->ibo) glDrawElements(GL_TRIANGLES, g->count, GL_UNSIGNED_INT, nullptr);
        else glDrawArrays(GL_TRIANGLES, 0, g->count);
        ++stats.drawCalls;
    }
    // The later passes do not care about winding, and their triangles could be culled if this
    // stayed on.
    glDisable(GL_CULL_FACE);
}

// Particles are tested against the depth of the meshes but write none, so they do not cut holes
// into each other. They blend in the order the list gives them.
void GlRenderer::Impl::DrawParticles(const SceneDrawList& scene) {
    const std::span<const Platform::ParticleDrawItem> particles = scene.Particles();
    if (particles.empty()) return;
    const int count = static_cast<int>(particles.size());
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    // Alpha uses GL_ONE so that the target keeps its coverage: alpha 0.5 over an opaque pixel
    // gives 0.5 + 0.5 * 1 = 1, whereas GL_SRC_ALPHA would give 0.25 + 0.5 = 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(particle.id);
    glUniformMatrix4fv(particle.view, 1, GL_FALSE, glm::value_ptr(scene.View().view));
    glUniformMatrix4fv(particle.projection, 1, GL_FALSE, glm::value_ptr(scene.View().projection));
    glBindVertexArray(stream().particleVao);
    glBindBuffer(GL_ARRAY_BUFFER, stream().particleInstanceVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(particles.size_bytes()), particles.data(), GL_STREAM_DRAW);
    // Four corners per instance, one instance per particle, so the whole list is a single draw
    // call.
    glDrawArraysInstanced(GL_TRIANGLE_FAN, 0, 4, count);
    glDepthMask(GL_TRUE);
    stats.particles += count;
    ++stats.drawCalls;
}

void GlRenderer::Impl::DrawVignette(const SceneDrawList& scene) {
    const Platform::VignetteDrawItem& v = scene.Vignette();
    // Written as a negated comparison so that NaN is skipped along with zero and negative values.
    if (!(v.intensity > 0)) return;
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(vignette.id);
    glUniform1f(vignette.intensity, v.intensity);
    glUniform1f(vignette.smoothness, v.smoothness);
    glUniform4fv(vignette.color, 1, &v.color.r);
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    stats.vignette = true;
    ++stats.drawCalls;
}

// Adds one image as four vertices to the frame's list and starts a new batch if its texture or
// program differs from the open one. Nothing is drawn here.
void GlRenderer::Impl::AppendRect(const Platform::UI::UIDrawItem& item) {
    using Platform::UI::FillMethod;
    using Platform::UI::ImageType;
    float mode = 0;
    if (item.imageType == ImageType::Filled) {
        // An empty or NaN fill shows nothing, and a fill of 1 or more keeps mode 0, so it is drawn
        // as a whole image and may use the plain program.
        if (!(item.fillAmount > 0)) return;
        if (item.fillAmount < 1)
            mode = item.fillMethod == FillMethod::Horizontal ? 1.0f : item.fillMethod == FillMethod::Vertical ? 2.0f : 3.0f;
    }
    const GLuint texture = SpriteTexture(item.sprite);
    const bool plain = mode == 0 && texture == whiteTexture;
    // The flush must come before rectTexture and rectPlain are overwritten, because FlushRects
    // labels the open quads with those values.
    if (rectVertices.size() / (4 * RectFloats) > rectClosed && (texture != rectTexture || plain != rectPlain)) FlushRects();
    rectTexture = texture;
    rectPlain = plain;
    const Platform::UI::Rect& r = item.rect;
    // The order runs around the rect from its (x, y) corner and must agree with item.corners,
    // which is read with the same index.
    const glm::vec2 local[4] = {{r.x, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}, {r.x + r.width, r.y}};
    // Packs origin and direction into one float: origin 2 clockwise is 2, counterclockwise 6. An
    // origin outside 0 to 3 is clamped first, so it cannot spill into the direction.
    const float code = static_cast<float>(std::clamp(item.fillOrigin, 0, 3) + (item.fillClockwise ? 0 : 4));
    const float pixelsPerUnit = PixelsPerUnit(item.toScreen);
    for (int i = 0; i < 4; ++i) {
        rectVertices.insert(rectVertices.end(), {item.corners[static_cast<size_t>(i)].x, item.corners[static_cast<size_t>(i)].y,
                                                 local[i].x, local[i].y});
        PushColor(rectVertices, item.color);
        rectVertices.insert(rectVertices.end(),
                            {r.x, r.y, r.width, r.height, std::max(item.cornerRadius, 0.0f), mode, item.fillAmount, code,
                             pixelsPerUnit});
    }
    ++stats.uiRects;
}

// Closes the open image batch: with 5 quads in the vector and 3 already closed, it records first
// quad 3 and a count of 2. With nothing open it adds no batch, so calling it repeatedly does no
// harm.
void GlRenderer::Impl::FlushRects() {
    const size_t quads = rectVertices.size() / (4 * RectFloats);
    if (quads == rectClosed) return;
    uiBatches.push_back({false, rectPlain, rectTexture, rectClosed, quads - rectClosed});
    rectClosed = quads;
}

// Lays out one text and turns each visible glyph into four vertices. Every text shares the atlas
// texture, so unlike AppendRect it never has to split a batch itself.
void GlRenderer::Impl::AppendText(const Platform::UI::UIDrawItem& item) {
    if (!fonts.Loaded() || item.runs.empty()) return;
    TextStyle style;
    style.fontSize = item.fontSize;
    style.alignment = item.alignment;
    style.horizontalOverflow = item.horizontalOverflow;
    style.verticalOverflow = item.verticalOverflow;
    style.lineSpacing = item.lineSpacing;
    style.bold = item.fontStyle == Platform::UI::FontStyle::Bold;
    layout.Layout(fonts, item.runs, item.rect, style, glyphs);
    if (glyphs.empty()) return;
    const glm::mat3& m = item.toScreen;
    // One screen pixel in distance-field units, softened a little for smooth edges.
    const float basePixelsOnScreen = item.fontSize / FontAtlas::BasePixels * PixelsPerUnit(m);
    // Text shown twice as large gets half the smoothing, keeping the soft edge about equally wide
    // on screen. The lower bound of 1e-3 prevents division by zero for a font size of 0, and the
    // clamp keeps tiny text from blurring away.
    const float smoothing = std::clamp(0.7f / (2.0f * FontAtlas::Spread * std::max(basePixelsOnScreen, 1e-3f)), 0.005f, 0.5f);
    for (const GlyphQuad& q : glyphs) {
        const Platform::UI::TextRun& run = item.runs[q.run];
        const Color color = item.RunColor(run);
        // Transparent glyphs add no vertices and are not counted in the glyph statistics.
        if (!(color.a > 0)) continue;
        // Only bright text is outlined: white passes, a grey of 0.5 does not. The outline's alpha
        // follows the text's, so text at alpha 0.5 has an outline of 0.3 and both fade together.
        const bool outline = options.textOutline && Luminance(color) > 0.65f;
        const Color outlineColor = outline ? Color(0.05f, 0.06f, 0.1f, 0.6f * color.a) : Color::Clear();
        const glm::vec2 corners[4] = {{q.min.x, q.min.y}, {q.min.x, q.max.y}, {q.max.x, q.max.y}, {q.max.x, q.min.y}};
        const glm::vec2 uvs[4] = {{q.uvMin.x, q.uvMin.y}, {q.uvMin.x, q.uvMax.y}, {q.uvMax.x, q.uvMax.y}, {q.uvMax.x, q.uvMin.y}};
        for (int i = 0; i < 4; ++i) {
            // The third component of 1 applies the matrix's translation. Transforming here rather
            // than in a uniform lets texts with different transforms share one draw call.
            const glm::vec3 p = m * glm::vec3(corners[i], 1.0f);
            textVertices.insert(textVertices.end(), {p.x, p.y, uvs[i].x, uvs[i].y});
            PushColor(textVertices, color);
            PushColor(textVertices, outlineColor);
            textVertices.push_back(smoothing);
        }
        ++stats.glyphs;
    }
    ++stats.uiTexts;
}

void GlRenderer::Impl::FlushTexts() {
    const size_t quads = textVertices.size() / (4 * TextFloats);
    if (quads == textClosed) return;
    uiBatches.push_back({true, false, atlasTexture, textClosed, quads - textClosed});
    textClosed = quads;
}

// Uploads the frame's UI vertices and any changed atlas rows, then draws the batches in order.
// DrawUi must have flushed both kinds first, since the closed counts are taken as the totals.
void GlRenderer::Impl::DrawUiBatches() {
    // Every vertex of the frame goes up in one upload per kind before the first draw: a buffer
    // written again while a queued draw still reads it makes a CPU rasteriser finish the whole
    // frame so far, once for every switch between images and texts.
    if (uiBatches.empty()) return;
    // Both kinds use the same index buffer, so the larger count decides. The call may leave no
    // vertex array bound, which is why each batch binds its own below.
    EnsureQuadIndices(std::max(rectClosed, textClosed));
    if (rectClosed) {
        glBindBuffer(GL_ARRAY_BUFFER, stream().rectVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(rectVertices.size() * sizeof(float)), rectVertices.data(),
                     GL_STREAM_DRAW);
    }
    if (textClosed) {
        glBindBuffer(GL_ARRAY_BUFFER, stream().textVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(textVertices.size() * sizeof(float)), textVertices.data(),
                     GL_STREAM_DRAW);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, atlasTexture);
        // The atlas has one byte per pixel; the default alignment of 4 would misread rows whose
        // width is not a multiple of 4.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // A full upload already contains the changed rows, so they are taken and thrown away to
        // avoid sending them twice. Otherwise only the changed rows go up: first 10 and count 4
        // replace rows 10 to 13.
        if (atlasFresh) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, FontAtlas::Width, FontAtlas::Height, 0, GL_RED, GL_UNSIGNED_BYTE,
                         fonts.Pixels().data());
            atlasFresh = false;
            (void)fonts.TakeDirtyRows();
        } else if (auto [first, count] = fonts.TakeDirtyRows(); count > 0) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, FontAtlas::Width, count, GL_RED, GL_UNSIGNED_BYTE,
                            fonts.Pixels().data() + static_cast<size_t>(first) * FontAtlas::Width);
        }
    }
    const float w = static_cast<float>(screenWidth), h = static_cast<float>(screenHeight);
    // A quad has six 4-byte indices, so a batch with first quad 3 and 2 quads draws 12 indices
    // from byte offset 72.
    for (const UiBatch& b : uiBatches) {
        if (b.text) {
            glUseProgram(uiText.id);
            glUniform2f(uiText.screenSize, w, h);
            glUniform1i(uiText.atlas, 0);
            glUniform1f(uiText.outlineWidth, OutlineBasePixels / (2.0f * FontAtlas::Spread));
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, atlasTexture);
            glBindVertexArray(stream().textVao);
        } else if (b.plain) {
            glUseProgram(uiPlainRect.id);
            glUniform2f(uiPlainRect.screenSize, w, h);
            glBindVertexArray(stream().rectVao);
        } else {
            glUseProgram(uiRect.id);
            glUniform2f(uiRect.screenSize, w, h);
            glUniform1i(uiRect.texture, 0);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, b.texture ? b.texture : whiteTexture);
            glUniform1i(uiRect.textured, b.texture && b.texture != whiteTexture ? 1 : 0);
            glBindVertexArray(stream().rectVao);
        }
        // The shared index buffer numbers quads in order: a batch is a range of it.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.quads * 6), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(b.firstQuad * 6 * sizeof(uint32_t)));
        ++stats.drawCalls;
    }
}

// Runs last so the UI lies over the scene. It collects all items, closing the open batch of one
// kind before adding the other, and leaves the drawing to DrawUiBatches.
void GlRenderer::Impl::DrawUi() {
    const Platform::UI::UIRenderList& uiList = lists.ui;
    if (uiList.Items().empty()) return;
    EnsureFonts();
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    rectVertices.clear();
    textVertices.clear();
    uiBatches.clear();
    // These must be reset together with the vectors above, as they count quads in them.
    rectClosed = textClosed = 0;
    rectTexture = 0;
    // Items draw strictly in list order: a run of images, then a run of texts, and so on.
    for (const Platform::UI::UIDrawItem& item : uiList.Items()) {
        // Only images are skipped by the item's colour; a text's runs each get their own through
        // RunColor, so AppendText checks them one by one.
        if (!(item.color.a > 0) && item.kind == Platform::UI::UIDrawKind::Rect) continue;
        if (item.kind == Platform::UI::UIDrawKind::Rect) {
            // Closing the texts first is what keeps the order: two images with one texture, a text
            // and another image become three batches, with image quads 0 and 1, the text's quads,
            // then image quad 2.
            FlushTexts();
            AppendRect(item);
        } else {
            FlushRects();
            AppendText(item);
        }
    }
    // The last batch is still open after the loop and would be missing from the picture without
    // these calls.
    FlushRects();
    FlushTexts();
    DrawUiBatches();
}

// No GL objects are made here; that waits for Initialize or the first Render, when a context must
// be current.
GlRenderer::GlRenderer(GlRendererOptions options) : _impl(std::make_unique<Impl>()) { _impl->options = std::move(options); }

// After a lost context there is nothing left to delete, so no GL call is made then.
GlRenderer::~GlRenderer() {
    if (_impl->initialized) _impl->DeleteGpu();
}

bool GlRenderer::Initialized() const { return _impl->initialized; }

// Does nothing when already initialized. On failure it removes the partial objects and returns
// false with the reason in error; calling it again tries afresh, whereas Render on its own does
// not.
bool GlRenderer::Initialize(std::string& error) {
    if (_impl->initialized) return true;
    const auto start = std::chrono::steady_clock::now();
    const bool built = _impl->BuildGpu(error);
    _impl->startTimes.programsMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!built) {
        _impl->DeleteGpu();
        _impl->initFailed = true;
        return false;
    }
    _impl->initialized = true;
    _impl->initFailed = false;
    return true;
}

// Draws a whole frame into the framebuffer bound by the caller. Width and height are the viewport
// in pixels and are raised to at least 1, so the projection gets no zero size.
void GlRenderer::Render(int width, int height) {
    Impl& r = *_impl;
    const auto start = std::chrono::steady_clock::now();
    // Reset before the early returns, so a frame that could not be drawn reports zeros rather than
    // the previous frame's numbers.
    r.stats = Platform::RenderStats{};
    r.stats.frame = Platform::Time::FrameCount();
    if (!r.initialized) {
        if (r.initFailed) return;
        std::string error;
        if (!Initialize(error)) {
            Platform::EngineLog::Error("Renderer: cannot draw: " + error);
            return;
        }
    }
    width = std::max(1, width);
    height = std::max(1, height);
    r.screenWidth = std::max(1, Platform::Screen::width());
    r.screenHeight = std::max(1, Platform::Screen::height());
    glViewport(0, 0, width, height);
    // glClear obeys the scissor and the write masks, so these are set first. The depth mask
    // matters every frame, because the vignette and UI passes leave depth writes off.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);

    r.streamIndex ^= 1; // the other frame's buffers may still be read
    r.lists.Build(width, height);
    const SceneDrawList& scene = r.lists.scene;
    const Color& background = scene.View().background;
    glClearColor(background.r, background.g, background.b, 1.0f);
    // The sky covers every pixel no mesh covers: then the colour needs no clearing.
    glClear(scene.Sky() ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Meshes fill the depth buffer, the sky takes what they left, particles blend over both, and
    // the vignette darkens or tints the scene before the UI goes on top, untouched by it.
    r.DrawMeshes(scene);
    r.DrawSky(scene);
    r.DrawParticles(scene);
    r.DrawVignette(scene);
    r.DrawUi();
    glBindVertexArray(0);
    glUseProgram(0);
    // Checking every cached mesh each frame would be wasted work, so it happens once in 120
    // frames.
    if (++r.framesSincePurge >= 120) {
        r.framesSincePurge = 0;
        r.PurgeMeshes();
    }
    // Measured once, for the first frame that got through; it includes the time of Initialize if
    // that ran inside this call.
    if (!r.firstRenderTimed) {
        r.firstRenderTimed = true;
        r.startTimes.firstRenderMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
}

// The reference stays valid for the renderer's life, but its contents are reset by the next
// Render.
const Platform::RenderStats& GlRenderer::Stats() const { return _impl->stats; }

// Makes no GL calls, so it may run while no context is usable. A failed start is forgiven too,
// since the next context might succeed.
void GlRenderer::OnContextLost() {
    _impl->ForgetGpu();
    _impl->initFailed = false;
}

// Restores programs and shared buffers at once instead of in the next Render; meshes and sprite
// textures still come back only when drawn.
bool GlRenderer::Rebuild() {
    if (_impl->initialized) return true;
    std::string error;
    if (!Initialize(error)) {
        Platform::EngineLog::Error("Renderer: cannot rebuild after a lost context: " + error);
        return false;
    }
    return true;
}

const GlRenderer::StartTimes& GlRenderer::StartupTimes() const { return _impl->startTimes; }

// May load the font files on the first call. The atlas is returned even if loading failed, so a
// caller that depends on it should check Loaded().
FontAtlas& GlRenderer::Fonts() {
    _impl->EnsureFonts();
    return _impl->fonts;
}

// A mesh drawn both flat and smooth counts twice, and one already destroyed counts until the next
// purge.
size_t GlRenderer::CachedMeshCount() const { return _impl->meshes.size(); }

} // namespace Render
