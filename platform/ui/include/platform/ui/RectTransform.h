#pragma once
// The rectangle of a UI element, a component beside its Transform.
//
// Layout follows the usual anchor model: the anchors pick a box inside the parent's rect (both at
// one point, or stretched apart); sizeDelta is added to that box's size; anchoredPosition places
// the pivot relative to the pivot-weighted point of the box. The rect is expressed in the
// element's own local space, with the pivot at the origin.
//
// Position lives in one place, the Transform. The RectTransform keeps the two in step whenever a
// layout pass runs (each UI raycast, corner query, render-list build, and the frame start of the
// event system when anything a pass reads has changed since): a change of anchoredPosition, of the
// anchors or of the parent's size moves the Transform; a move of the Transform (tween,
// SetPosition, SetParent keeping the world position) (or a new parent) updates anchoredPosition.
// On the very first pass anchoredPosition wins. Rotation and scale are the Transform's.
//
// Under a root canvas, world space is screen space (see Canvas.h); "canvas space" is the root
// canvas's own local space: reference-resolution units, origin at the screen centre.
#include <array>
#include <optional>

#include <glm/glm.hpp>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"

namespace Platform::UI {

class Canvas;

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;

    static Rect MinSize(glm::vec2 min, glm::vec2 size) { return {min.x, min.y, size.x, size.y}; }
    glm::vec2 Min() const { return {x, y}; }
    glm::vec2 Max() const { return {x + width, y + height}; }
    glm::vec2 Size() const { return {width, height}; }
    glm::vec2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    // Min edges inside, max edges outside, so neighbours never both contain a point.
    bool Contains(glm::vec2 p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
    bool operator==(const Rect&) const = default;
};

namespace Detail {
struct LayoutAccess;
}

class RectTransform final : public Component {
public:
    glm::vec2 anchorMin{0.5f, 0.5f};
    glm::vec2 anchorMax{0.5f, 0.5f};
    glm::vec2 pivot{0.5f, 0.5f};
    glm::vec2 anchoredPosition{0.0f, 0.0f};
    glm::vec2 sizeDelta{100.0f, 100.0f};

    // In its own local space (origin at the pivot). A root canvas's rect is the canvas size.
    Rect GetRect() const;
    glm::vec2 Size() const { return GetRect().Size(); }
    // Sets sizeDelta so that the rect gets this size with the current anchors.
    void SetSize(glm::vec2 size);
    // Both anchors at the parent's corners, no size delta, at the anchors: covers the parent.
    void Stretch();

    // Corners of the rect: bottom-left, top-left, top-right, bottom-right.
    std::array<glm::vec2, 4> GetCanvasCorners() const;
    std::array<glm::vec2, 4> GetScreenCorners() const;
    glm::vec2 ScreenCenter() const;

    // A screen point in the rect's local space; nothing when the element is scaled to nothing.
    std::optional<glm::vec2> ScreenPointToLocalPoint(glm::vec2 screenPoint) const;
    glm::vec2 LocalPointToScreenPoint(glm::vec2 localPoint) const;
    bool ContainsScreenPoint(glm::vec2 screenPoint) const;

    // The root canvas this element is laid out in, if any.
    Canvas* GetRootCanvas() const;

    static void DeclareFields(FieldList<RectTransform>& f);

    ~RectTransform() override;

protected:
    void Awake() override;

private:
    friend struct Detail::LayoutAccess;
    // What the last layout pass wrote or saw, to tell who moved since.
    bool _synced = false;
    glm::vec2 _syncedLocal{0.0f};
    glm::vec2 _syncedAnchored{0.0f};
    glm::vec2 _syncedReference{0.0f};
    const Transform* _syncedParent = nullptr; // compared only, never followed
    glm::vec2 _syncedAnchorMin{0.0f};
    glm::vec2 _syncedAnchorMax{0.0f};
    glm::vec2 _syncedPivot{0.0f};
    glm::vec2 _syncedSizeDelta{0.0f};
    Rect _syncedRect;
    // What the frame's layout check compares against (see CanvasLayout.h).
    uint64_t _visitedPass = 0;   // the canvas pass that last laid it out
    uint64_t _seenAncestors = 0; // the chain of parents at the last frame-start pass
    bool _seenActive = false;
    size_t _registryIndex = static_cast<size_t>(-1);
};

} // namespace Platform::UI
