#pragma once
// The renderer's shaders, without their #version line (GlUtil adds the dialect). Only GLSL ES 3.00
// features (no geometry shaders, no derivatives), and as little work per pixel as the look allows:
// lighting runs per vertex, edges are smoothed from per-vertex pixel scales.
//
// NOPERSPECTIVE (from GlUtil's prelude) marks the inputs of things drawn flat on the screen (w 1:
// the sky, the vignette, the UI). Perspective-correct interpolation gives them the same values,
// but a CPU rasteriser still pays for it at every pixel; desktop GL can say noperspective, GLSL
// ES 3.00 has no such qualifier and keeps the default.

namespace Render::Detail::Shaders {

// Meshes, lit per vertex: one sun and a hemisphere ambient. Flat shading needs no work here: a
// flat mesh is uploaded with one normal per triangle, so its colour is constant across each face.
// (Lighting per vertex keeps the fragment work to a copy, which is what a CPU rasteriser and a
// phone's fill rate both want.) Built a second time with FLAT defined for meshes whose colour is
// the same at the three corners of a triangle (flat or unlit): the colour is then taken from one
// corner instead of interpolated, the same value without the work per pixel.
inline constexpr const char* MeshVertex = R"(
#ifdef FLAT
#define VARYING flat out
#else
#define VARYING out
#endif
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
uniform mat4 uModel;
uniform mat3 uNormalMatrix;
uniform mat4 uViewProjection;
uniform vec4 uColor;
uniform int uUnlit;
uniform vec3 uLightDirection;  // the way the light travels
uniform vec3 uLightColor;      // colour times intensity
uniform vec3 uAmbient;
VARYING vec3 vColor;
void main() {
    vec3 n = normalize(uNormalMatrix * aNormal);
    float diffuse = max(dot(n, -uLightDirection), 0.0);
    vec3 ambient = uAmbient * (0.85 + 0.15 * n.y);
    vColor = uUnlit == 1 ? uColor.rgb : uColor.rgb * (ambient + uLightColor * diffuse);
    gl_Position = uViewProjection * (uModel * vec4(aPosition, 1.0));
}
)";

inline constexpr const char* MeshFragment = R"(
#ifdef FLAT
flat in vec3 vColor;
#else
in vec3 vColor;
#endif
out vec4 fragColor;
void main() { fragColor = vec4(vColor, 1.0); }
)";

// A full-screen triangle from gl_VertexID on the far plane, shared by the sky (drawn after the
// opaque meshes, so only uncovered pixels run its shader) and the vignette.
inline constexpr const char* FullScreenVertex = R"(
NOPERSPECTIVE out vec2 vNdc;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    vNdc = p;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

// The view ray is linear across the screen: it is found per vertex and only normalised per pixel.
// Same formula as Platform::Material::SkyColor. Built with CURVED defined for exponents other than
// 1: a CPU rasteriser runs the pow of a branch not taken as well.
inline constexpr const char* SkyVertex = R"(
uniform mat4 uInverseViewProjection;
NOPERSPECTIVE out vec3 vDirection;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    vec4 nearPoint = uInverseViewProjection * vec4(p, -1.0, 1.0);
    vec4 farPoint = uInverseViewProjection * vec4(p, 1.0, 1.0);
    vDirection = farPoint.xyz / farPoint.w - nearPoint.xyz / nearPoint.w;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

inline constexpr const char* SkyFragment = R"(
NOPERSPECTIVE in vec3 vDirection;
uniform vec4 uTop;
uniform vec4 uHorizon;
uniform vec4 uBottom;
uniform float uExponent;
out vec4 fragColor;
void main() {
    float y = clamp(vDirection.y * inversesqrt(dot(vDirection, vDirection)), -1.0, 1.0);
    float t = abs(y);
#ifdef CURVED
    if (uExponent != 1.0) t = pow(t, max(uExponent, 0.01));
#endif
    vec4 c = mix(uHorizon, y >= 0.0 ? uTop : uBottom, t);
    fragColor = vec4(c.rgb, 1.0);
}
)";

inline constexpr const char* VignetteFragment = R"(
NOPERSPECTIVE in vec2 vNdc;
uniform float uIntensity;
uniform float uSmoothness;
uniform vec4 uColor;
out vec4 fragColor;
void main() {
    float r = length(vNdc) * 0.70710678;  // 0 at the centre, 1 in the corners
    float start = 1.0 - uIntensity;
    float a = smoothstep(start, start + max(uSmoothness, 0.001), r) * clamp(uIntensity * 4.0, 0.0, 1.0);
    fragColor = vec4(uColor.rgb, uColor.a * a);
}
)";

// Camera-facing round particles, one instance each.
inline constexpr const char* ParticleVertex = R"(
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec4 aCenterSize;
layout(location = 2) in vec4 aColor;
uniform mat4 uView;
uniform mat4 uProjection;
out vec2 vCorner;
out vec4 vColor;
void main() {
    vec4 viewPosition = uView * vec4(aCenterSize.xyz, 1.0);
    viewPosition.xy += aCorner * aCenterSize.w * 0.5;
    vCorner = aCorner;
    vColor = aColor;
    gl_Position = uProjection * viewPosition;
}
)";

inline constexpr const char* ParticleFragment = R"(
in vec2 vCorner;
in vec4 vColor;
out vec4 fragColor;
void main() {
    float r = length(vCorner);
    float a = 1.0 - smoothstep(0.75, 1.0, r);
    if (a <= 0.0) discard;
    fragColor = vec4(vColor.rgb, vColor.a * a);
}
)";

// UI images: rounded rectangles from a signed distance, horizontal/vertical/radial fills,
// optional sprite. Positions in screen points, everything else in the element's own units;
// aParams2.x is screen pixels per element unit (edges are smoothed over one pixel without
// derivatives, which a CPU rasteriser pays dearly for). Built a second time with PLAIN defined for
// untextured images without a fill, most of a HUD: a CPU rasteriser runs both sides of every
// branch, so the fill and sprite code would cost every pixel of every image. The colour, the
// same at the four corners, is passed flat like the rest: a CPU rasteriser interpolates every
// other input at every pixel.
inline constexpr const char* UiRectVertex = R"(
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aLocal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aRect;
layout(location = 4) in vec4 aParams;
layout(location = 5) in float aPixelsPerUnit;
uniform vec2 uScreenSize;
NOPERSPECTIVE out vec2 vLocal;
flat out vec4 vColor;
flat out vec4 vRect;
flat out vec4 vParams;
flat out float vPixelsPerUnit;
void main() {
    vLocal = aLocal;
    vColor = aColor;
    vRect = aRect;
    vParams = aParams;
    vPixelsPerUnit = aPixelsPerUnit;
    gl_Position = vec4(aPosition / uScreenSize * 2.0 - 1.0, 0.0, 1.0);
}
)";

inline constexpr const char* UiRectFragment = R"(
NOPERSPECTIVE in vec2 vLocal;
flat in vec4 vColor;
flat in vec4 vRect;    // x, y, width, height
flat in vec4 vParams;  // corner radius, fill mode (0 none, 1 horizontal, 2 vertical, 3 radial), amount, origin + 4 if counter-clockwise
flat in float vPixelsPerUnit;
#ifndef PLAIN
uniform sampler2D uTexture;
uniform int uTextured;
#endif
out vec4 fragColor;
const float PI = 3.14159265;
void main() {
    vec2 halfSize = vRect.zw * 0.5;
    vec2 p = vLocal - (vRect.xy + halfSize);
    float coverage = 1.0;
    if (vParams.x > 0.0) {
        float radius = min(vParams.x, min(halfSize.x, halfSize.y));
        vec2 q = abs(p) - halfSize + radius;
        float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
        coverage = clamp(0.5 - d * vPixelsPerUnit, 0.0, 1.0);
    }
#ifndef PLAIN
    vec2 uv = (vLocal - vRect.xy) / max(vRect.zw, vec2(1e-6));
    int mode = int(vParams.y + 0.5);
    if (mode != 0) {
        float amount = vParams.z;
        int code = int(vParams.w + 0.5);
        int origin = code - (code / 4) * 4;
        if (mode == 1) {
            if ((origin == 1 ? 1.0 - uv.x : uv.x) > amount) discard;
        } else if (mode == 2) {
            if ((origin == 1 ? 1.0 - uv.y : uv.y) > amount) discard;
        } else {
            float start = origin == 0 ? -0.5 * PI : origin == 1 ? 0.0 : origin == 2 ? 0.5 * PI : PI;
            float angle = atan(p.y, p.x);
            float swept = code < 4 ? start - angle : angle - start;
            swept = mod(swept + 4.0 * PI, 2.0 * PI);
            if (swept > amount * 2.0 * PI) discard;
        }
    }
#endif
    vec4 c = vColor;
#ifndef PLAIN
    if (uTextured == 1) c *= texture(uTexture, vec2(uv.x, 1.0 - uv.y));
#endif
    c.a *= coverage;
    if (c.a <= 0.0) discard;
    fragColor = c;
}
)";

// UI text from a signed-distance glyph atlas, with an optional outline. aSmoothing is the
// distance-field change across one screen pixel.
inline constexpr const char* UiTextVertex = R"(
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aOutline;
layout(location = 4) in float aSmoothing;
uniform vec2 uScreenSize;
NOPERSPECTIVE out vec2 vUv;
flat out vec4 vColor;
flat out vec4 vOutline;
flat out float vSmoothing;
void main() {
    vUv = aUv;
    vColor = aColor;
    vOutline = aOutline;
    vSmoothing = aSmoothing;
    gl_Position = vec4(aPosition / uScreenSize * 2.0 - 1.0, 0.0, 1.0);
}
)";

inline constexpr const char* UiTextFragment = R"(
NOPERSPECTIVE in vec2 vUv;
flat in vec4 vColor;
flat in vec4 vOutline;  // colour (rgb), alpha; its width is uOutlineWidth
flat in float vSmoothing;
uniform sampler2D uAtlas;
uniform float uOutlineWidth;  // in distance units (0.5 is the edge)
out vec4 fragColor;
void main() {
    float d = texture(uAtlas, vUv).r;
    float w = vSmoothing;
    float fill = smoothstep(0.5 - w, 0.5 + w, d);
    float a = vColor.a * fill;
    vec3 rgb = vColor.rgb;
    if (vOutline.a > 0.0) {
        float edge = 0.5 - uOutlineWidth;
        float o = smoothstep(edge - w, edge + w, d) * vOutline.a * (1.0 - fill);
        float total = a + o;
        if (total > 0.0) rgb = (vColor.rgb * a + vOutline.rgb * o) / total;
        a = total;
    }
    if (a <= 0.0) discard;
    fragColor = vec4(rgb, a);
}
)";

} // namespace Render::Detail::Shaders
