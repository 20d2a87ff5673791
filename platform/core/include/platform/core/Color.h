/*
 * Holds a colour as four floats, stored unclamped, and converts it to a glm vector or to and from
 * hex text.
 */
#pragma once
// An RGBA colour with float channels in 0..1.
#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

struct Color {
    float r = 1, g = 1, b = 1, a = 1;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}

    // Compares channels exactly, with no tolerance.
    bool operator==(const Color&) const = default;
    constexpr Color WithAlpha(float alpha) const { return {r, g, b, alpha}; }
    glm::vec4 ToVec4() const { return {r, g, b, a}; }

    static Color Lerp(const Color& from, const Color& to, float t);
    // "#RRGGBB" or "#RRGGBBAA"; nothing for anything else.
    static std::optional<Color> FromHex(std::string_view text);
    // Two digits give 256 levels per channel, so 0.5, between 127/255 and 128/255, cannot
    // round-trip exactly.
    std::string ToHex() const; // "#RRGGBBAA"

    static constexpr Color White() { return {1, 1, 1, 1}; }
    static constexpr Color Black() { return {0, 0, 0, 1}; }
    // Transparent black: Clear().WithAlpha(1) equals Black().
    static constexpr Color Clear() { return {0, 0, 0, 0}; }
};

} // namespace Platform
