#pragma once
// Layout passes shared by raycasts, render lists and RectTransform queries (private).
#include <array>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/Transform.h"
#include "platform/ui/RectTransform.h"

namespace Platform::UI {
class Canvas;
class Graphic;
}

namespace Platform::UI::Detail {

// The x/y part of a 3D transform as a 2D affine map (columns: x axis, y axis, translation).
glm::mat3 ToAffine(const glm::mat4& m);
bool InvertAffine(const glm::mat3& m, glm::mat3& inverse);
inline glm::vec2 Apply(const glm::mat3& m, glm::vec2 p) { return glm::vec2(m * glm::vec3(p, 1.0f)); }
std::array<glm::vec2, 4> Corners(const glm::mat3& m, const Rect& r);

struct LayoutAccess {
    static glm::vec2 AnchorReference(const RectTransform& rt, const Rect& parentRect);
    static Rect ChildRect(const RectTransform& rt, const Rect& parentRect);
    // Brings anchoredPosition and the Transform's local position in step (see RectTransform.h);
    // answers the element's rect.
    static Rect Sync(RectTransform& rt, const Rect& parentRect);

    static void Register(RectTransform& rt);
    static void Unregister(RectTransform& rt);
    // For the frame-start check (see UpdateCanvasesIfChanged).
    static void MarkVisited(RectTransform& rt);
    static bool Unchanged(const RectTransform& rt, uint64_t pass);
    static void Remember(RectTransform& rt);
};

// The frame-start layout pass, skipped when it could change nothing. A pass only moves Transforms
// (and anchored positions), and what it does to an element depends on that element's fields, its
// Transform's local position, its chain of parents, their active states and rects, the canvases
// and the screen. So the pass runs when any of these differs from what the last pass (or any
// layout since) saw: a laid-out element whose fields, position or parent changed; an element
// whose ancestors or active state changed (it may enter or leave a canvas); an element added or
// removed; a canvas enabled or disabled; a root canvas whose pose does not match the screen; a
// layout elsewhere (a query, a raycast, the render list) that changed anything, since elements
// below it have not followed yet. Nothing changed: the check compares a few values per element
// and lays out nothing.
void UpdateCanvasesIfChanged();
// Something a pass reads changed in a way the check cannot see by itself.
void MarkLayoutChanged();

// The topmost canvas at or above t (the root canvas it is laid out in), or null.
Canvas* FindRootCanvas(const Transform& t);
bool HasCanvasAbove(const Transform& t);

struct RootLayout {
    Rect rect;
    glm::mat3 toScreen{1.0f};
};
// Also drives the root canvas's Transform (screen centre, no rotation, scale factor).
RootLayout LayoutRootCanvas(Canvas& canvas);

struct NodeLayout {
    Rect rect;                 // in the node's local space
    glm::mat3 toScreen{1.0f};  // node local -> screen point
    glm::mat3 toCanvas{1.0f};  // node local -> root canvas space
    Canvas* rootCanvas = nullptr;
};
// One node, laying out the chain above it. Outside any canvas, world space stands in for screen.
NodeLayout ResolveLayout(const Transform& t);

struct DrawEntry {
    Graphic* graphic = nullptr;
    Rect rect;
    glm::mat3 toScreen{1.0f};
    float alpha = 1;
    bool blocksRaycasts = true;
    uint32_t batch = 0;
};
struct DrawBatch {
    Canvas* canvas = nullptr;
    int sortingOrder = 0;
    uint32_t first = 0;
    uint32_t count = 0;
};
struct CanvasWalk {
    std::vector<DrawBatch> batches; // in draw order
    std::vector<DrawEntry> entries; // grouped by batch, in draw order
    // Scratch, kept for its capacity.
    std::vector<DrawBatch> found;
    std::vector<DrawEntry> unsorted;
    std::vector<Canvas*> roots;
    std::vector<uint32_t> order;
    std::vector<uint32_t> rank;
};
// A full pass over every enabled root canvas.
void WalkCanvases(CanvasWalk& walk);
// One walk reused by raycasts and layout passes (they never nest).
CanvasWalk& SharedWalk();

} // namespace Platform::UI::Detail
