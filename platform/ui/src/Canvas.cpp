/*
 * Converts between screen pixels and a canvas's own units, and keeps the list of live canvases
 * from which the layout passes start. The scale factor is the base of it: the canvas size and both
 * point conversions derive from it, and a nested canvas takes it from its root. Enabling or
 * disabling a canvas also marks the layout as changed, so that the next frame-start pass runs.
 */
#include "platform/ui/Canvas.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "CanvasLayout.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/LiveList.h"
#include "platform/core/GameObject.h"
#include "platform/core/Screen.h"

namespace Platform::UI {

void Canvas::DeclareFields(FieldList<Canvas>& f) {
    f.Add("sortingOrder", &Canvas::sortingOrder);
    f.Add("overrideSorting", &Canvas::overrideSorting);
    f.Add("referenceResolution", &Canvas::referenceResolution);
    f.Add("screenMatchMode", &Canvas::screenMatchMode);
    f.Add("matchWidthOrHeight", &Canvas::matchWidthOrHeight);
}

void Canvas::OnEnable() {
    LiveList<Canvas>::Join(this);
    Detail::MarkLayoutChanged();
}

void Canvas::OnDisable() {
    LiveList<Canvas>::Leave(this);
    Detail::MarkLayoutChanged();
}

std::span<Canvas* const> Canvas::ActiveCanvases() { return LiveList<Canvas>::Current(); }

bool Canvas::IsRootCanvas() const { return !Detail::HasCanvasAbove(GetTransform()); }

Canvas* Canvas::RootCanvas() const { return Detail::FindRootCanvas(GetTransform()); }

float Canvas::scaleFactor() const {
    const Canvas* root = RootCanvas();
    if (root && root != this) return root->scaleFactor();
    const glm::vec2 screen = Screen::Size();
    const glm::vec2 ref = referenceResolution;
    if (!(ref.x > 0) || !(ref.y > 0)) return 1.0f; // nothing sensible to scale from
    const float byWidth = screen.x / ref.x, byHeight = screen.y / ref.y;
    if (screenMatchMode == ScreenMatchMode::Expand) return std::min(byWidth, byHeight);
    // A NaN or infinite match counts as 0, so the width decides.
    const float match = std::isfinite(matchWidthOrHeight) ? std::clamp(matchWidthOrHeight, 0.0f, 1.0f) : 0.0f;
    // The ends exactly; in between, interpolate the logarithms so that halving the screen halves
    // the scale whatever the match.
    if (match == 0.0f) return byWidth;
    if (match == 1.0f) return byHeight;
    // For example, byWidth 2 and byHeight 0.5 with match 0.5 have logarithms 1 and -1, giving a
    // scale of 1.
    return std::exp2(std::log2(byWidth) * (1.0f - match) + std::log2(byHeight) * match);
}

int Canvas::EffectiveSortingOrder() const {
    if (overrideSorting || IsRootCanvas()) return sortingOrder;
    // A nested canvas without an override takes the order of the nearest canvas above, which may
    // itself defer further up.
    for (const Transform* n = GetTransform().Parent(); n; n = n->Parent())
        if (const Canvas* c = n->GetGameObject().GetComponent<Canvas>()) return c->EffectiveSortingOrder();
    return sortingOrder;
}

glm::vec2 Canvas::CanvasSize() const { return Screen::Size() / scaleFactor(); }

glm::vec2 Canvas::ScreenToCanvasPoint(glm::vec2 screenPoint) const {
    // On a 1920x1080 screen at scale 2, the corner (1920, 1080) becomes (480, 270).
    return (screenPoint - Screen::Size() * 0.5f) / scaleFactor();
}

glm::vec2 Canvas::CanvasToScreenPoint(glm::vec2 canvasPoint) const {
    return canvasPoint * scaleFactor() + Screen::Size() * 0.5f;
}

void Canvas::ForceUpdateCanvases() { Detail::WalkCanvases(Detail::SharedWalk()); }

} // namespace Platform::UI
