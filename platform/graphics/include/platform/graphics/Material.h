#pragma once
// What a surface looks like: a plain record that designers write inline in scene files and code
// copies freely (assigning a material to a renderer copies it).
//
//   Lit          the colour, lit by the scene's directional light and the ambient light
//   Unlit        the colour as it is
//   SkyGradient  a sky: topColor overhead, horizonColor at eye level, bottomColor below; the
//                renderer draws it behind everything when it is RenderSettings::Skybox()
#include <array>
#include <cstdint>
#include <string>

#include <glm/glm.hpp>

#include "platform/core/Color.h"
#include "platform/core/Fields.h"

namespace Platform {

enum class MaterialShader : uint8_t { Lit, Unlit, SkyGradient };

constexpr std::array<EnumName<MaterialShader>, 3> EnumNames(MaterialShader) {
    return {{{MaterialShader::Lit, "Lit"}, {MaterialShader::Unlit, "Unlit"}, {MaterialShader::SkyGradient, "SkyGradient"}}};
}

struct Material {
    std::string name;
    MaterialShader shader = MaterialShader::Lit;
    Color color = Color::White();
    // One normal per triangle (the faceted low-poly look) rather than smoothed across vertices.
    bool flatShading = true;

    // SkyGradient only.
    Color topColor{0.23f, 0.56f, 0.95f, 1.0f};
    Color horizonColor{0.80f, 0.91f, 1.0f, 1.0f};
    Color bottomColor{0.93f, 0.87f, 0.78f, 1.0f};
    // Shapes the blend away from the horizon: 1 linear in the sine of the elevation, higher keeps
    // the horizon colour longer.
    float exponent = 1.0f;

    static void DeclareFields(FieldList<Material>& f);

    static Material Lit(const Color& color, bool flat = true);
    static Material Unlit(const Color& color);
    static Material SkyGradient(const Color& top, const Color& horizon, const Color& bottom, float exponent = 1.0f);

    bool IsSky() const { return shader == MaterialShader::SkyGradient; }
    // The sky's colour seen along a world direction (any length; zero counts as the horizon). The
    // GPU evaluates the same formula per pixel.
    Color SkyColor(const glm::vec3& direction) const;

    bool operator==(const Material&) const = default;
};

} // namespace Platform
