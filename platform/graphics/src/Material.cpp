/*
 * Builds materials for the three shader kinds, each factory leaving the fields it does not take at
 * their defaults, and evaluates the sky gradient for a view direction.
 */
#include "platform/graphics/Material.h"

#include <algorithm>
#include <cmath>

#include "platform/core/FieldCodec.h"

namespace Platform {

void Material::DeclareFields(FieldList<Material>& f) {
    f.Add("name", &Material::name);
    f.Add("shader", &Material::shader);
    f.Add("color", &Material::color);
    f.Add("flatShading", &Material::flatShading);
    f.Add("topColor", &Material::topColor);
    f.Add("horizonColor", &Material::horizonColor);
    f.Add("bottomColor", &Material::bottomColor);
    f.Add("exponent", &Material::exponent);
}

Material Material::Lit(const Color& color, bool flat) {
    Material m;
    m.shader = MaterialShader::Lit;
    m.color = color;
    m.flatShading = flat;
    return m;
}

Material Material::Unlit(const Color& color) {
    Material m;
    m.shader = MaterialShader::Unlit;
    m.color = color;
    return m;
}

Material Material::SkyGradient(const Color& top, const Color& horizon, const Color& bottom, float exponent) {
    Material m;
    m.shader = MaterialShader::SkyGradient;
    m.topColor = top;
    m.horizonColor = horizon;
    m.bottomColor = bottom;
    m.exponent = exponent;
    return m;
}

Color Material::SkyColor(const glm::vec3& direction) const {
    const float len = glm::length(direction);
    // A zero or non-finite direction has no height, so it counts as the horizon.
    const float y = len > 0 && std::isfinite(len) ? std::clamp(direction.y / len, -1.0f, 1.0f) : 0.0f;
    // With exponent 0 even the horizon would get the full top colour, as pow(0, 0) is 1.
    const float e = std::max(exponent, 0.01f);
    // Height 0.5 with exponent 2 gives 0.25, a quarter of the way from horizon to top.
    if (y >= 0) return Color::Lerp(horizonColor, topColor, std::pow(y, e));
    return Color::Lerp(horizonColor, bottomColor, std::pow(-y, e));
}

} // namespace Platform
