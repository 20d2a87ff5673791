/*
 * Answers size, corner and point questions about a UI element by resolving its layout afresh on
 * every call, so no result is cached here and each query costs a walk up the parents. Screen
 * queries go through the node's toScreen matrix, or its inverse for the way back. Awake and the
 * destructor pair the element's registration with the layout code.
 */
#include "platform/ui/RectTransform.h"

#include "CanvasLayout.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/ui/Canvas.h"

namespace Platform::UI {

void RectTransform::DeclareFields(FieldList<RectTransform>& f) {
    f.Add("anchorMin", &RectTransform::anchorMin);
    f.Add("anchorMax", &RectTransform::anchorMax);
    f.Add("pivot", &RectTransform::pivot);
    f.Add("anchoredPosition", &RectTransform::anchoredPosition);
    f.Add("sizeDelta", &RectTransform::sizeDelta);
}

RectTransform::~RectTransform() { Detail::LayoutAccess::Unregister(*this); }

void RectTransform::Awake() { Detail::LayoutAccess::Register(*this); }

Rect RectTransform::GetRect() const { return Detail::ResolveLayout(GetTransform()).rect; }

// Solves sizeDelta for the parent's size and the anchors as they are now; changing either later
// does not recompute it, so set the anchors first. With anchors 0.25 to 0.75 across a 400 wide
// parent the span is 200, and a wanted width of 300 stores 100. Without a parent, sizeDelta is the
// size itself.
void RectTransform::SetSize(glm::vec2 size) {
    glm::vec2 parentSize(0.0f);
    if (const Transform* parent = GetTransform().Parent()) parentSize = Detail::ResolveLayout(*parent).rect.Size();
    sizeDelta = size - parentSize * (anchorMax - anchorMin);
}

void RectTransform::Stretch() {
    anchorMin = glm::vec2(0.0f);
    anchorMax = glm::vec2(1.0f);
    sizeDelta = glm::vec2(0.0f);
    anchoredPosition = glm::vec2(0.0f);
}

std::array<glm::vec2, 4> RectTransform::GetCanvasCorners() const {
    const Detail::NodeLayout l = Detail::ResolveLayout(GetTransform());
    return Detail::Corners(l.toCanvas, l.rect);
}

std::array<glm::vec2, 4> RectTransform::GetScreenCorners() const {
    const Detail::NodeLayout l = Detail::ResolveLayout(GetTransform());
    return Detail::Corners(l.toScreen, l.rect);
}

glm::vec2 RectTransform::ScreenCenter() const {
    const Detail::NodeLayout l = Detail::ResolveLayout(GetTransform());
    return Detail::Apply(l.toScreen, l.rect.Center());
}

std::optional<glm::vec2> RectTransform::ScreenPointToLocalPoint(glm::vec2 screenPoint) const {
    const Detail::NodeLayout l = Detail::ResolveLayout(GetTransform());
    glm::mat3 inverse;
    // A matrix that cannot be inverted, such as one with zero scale, has no local point to give.
    if (!Detail::InvertAffine(l.toScreen, inverse)) return std::nullopt;
    return Detail::Apply(inverse, screenPoint);
}

glm::vec2 RectTransform::LocalPointToScreenPoint(glm::vec2 localPoint) const {
    return Detail::Apply(Detail::ResolveLayout(GetTransform()).toScreen, localPoint);
}

bool RectTransform::ContainsScreenPoint(glm::vec2 screenPoint) const {
    const Detail::NodeLayout l = Detail::ResolveLayout(GetTransform());
    glm::mat3 inverse;
    // The order matters: inverse is only filled in when InvertAffine succeeds, and a failure
    // counts as not containing the point.
    return Detail::InvertAffine(l.toScreen, inverse) && l.rect.Contains(Detail::Apply(inverse, screenPoint));
}

Canvas* RectTransform::GetRootCanvas() const { return Detail::FindRootCanvas(GetTransform()); }

} // namespace Platform::UI
