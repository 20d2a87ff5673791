#pragma once
// A canvas: the root of a tree of UI elements drawn over the scene, or, nested, a part of one
// with its own sorting order.
//
// A root canvas (no canvas above it) covers the screen. Its scale factor maps the reference
// resolution onto the screen. MatchWidthOrHeight log-interpolates between the width ratio
// (matchWidthOrHeight 0) and the height ratio (1). Expand takes the smaller ratio, so the whole
// reference area fits the screen at any aspect, centred, and the canvas grows past it along the
// longer side: a portrait layout stays whole in a landscape window, with its edge anchors at the
// screen's edges. It drives its own Transform: position at the screen centre, no rotation,
// scale = scale factor, so world space under a root canvas is screen space (pixels, bottom-left
// origin) as long as the canvas object has no parent.
//
// Canvases draw in ascending sortingOrder (ties: older root canvases first, a nested canvas right
// after the canvas it sits in); within one canvas later siblings draw over earlier ones and
// children over their parents. A nested canvas with overrideSorting draws its subtree at its own
// sortingOrder; without it, it is part of its parent. A disabled canvas hides its whole subtree.
#include <array>
#include <cstdint>
#include <glm/glm.hpp>
#include <span>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"

namespace Platform::UI {

enum class ScreenMatchMode : uint8_t { MatchWidthOrHeight, Expand };

constexpr std::array<EnumName<ScreenMatchMode>, 2> EnumNames(ScreenMatchMode) {
    return {{{ScreenMatchMode::MatchWidthOrHeight, "MatchWidthOrHeight"}, {ScreenMatchMode::Expand, "Expand"}}};
}

class Canvas final : public Component {
public:
    int sortingOrder = 0;
    bool overrideSorting = false;
    glm::vec2 referenceResolution{1080.0f, 1920.0f};
    ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    float matchWidthOrHeight = 0.0f; // 0 width .. 1 height; MatchWidthOrHeight only

    // The root canvas's scale factor (screen pixels per canvas unit).
    float scaleFactor() const;
    bool IsRootCanvas() const;
    Canvas* RootCanvas() const; // itself for a root canvas
    // The sorting order it draws at: its own when root or overriding, else its parent canvas's.
    int EffectiveSortingOrder() const;

    // Size of the root canvas in canvas units (screen size / scale factor).
    glm::vec2 CanvasSize() const;
    // Between screen points and the root canvas's space (origin at the screen centre).
    glm::vec2 ScreenToCanvasPoint(glm::vec2 screenPoint) const;
    glm::vec2 CanvasToScreenPoint(glm::vec2 canvasPoint) const;

    // Runs a layout pass over every canvas now (RectTransforms move their Transforms).
    static void ForceUpdateCanvases();
    // Enabled canvases, root or nested, in the order they were enabled.
    static std::span<Canvas* const> ActiveCanvases();

    static void DeclareFields(FieldList<Canvas>& f);

protected:
    void OnEnable() override;
    void OnDisable() override;
};

} // namespace Platform::UI
