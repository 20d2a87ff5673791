/*
 * Lays out UI elements from the root canvases down and collects the graphics to draw, in draw
 * order. A parent's rect must be known before its child's, so both the full passes and the lookup
 * of a single element start at the root and hand rects downwards through Sync. Sync also
 * reconciles each RectTransform with its Transform and records what it saw. The frame-start pass
 * compares those records with the present state and skips the work when nothing differs. A full
 * walk also gathers draw entries and sorts them into batches by canvas.
 */
#include "CanvasLayout.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Screen.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Graphic.h"

namespace Platform::UI::Detail {

// Keeps the x and y axes and the translation of the matrix and drops z, since UI layout is flat.
glm::mat3 ToAffine(const glm::mat4& m) {
    return glm::mat3(glm::vec3(m[0].x, m[0].y, 0.0f), glm::vec3(m[1].x, m[1].y, 0.0f), glm::vec3(m[3].x, m[3].y, 1.0f));
}

// The determinant test is negated so that NaN fails it too. On false, `inverse` is left untouched.
bool InvertAffine(const glm::mat3& m, glm::mat3& inverse) {
    const float det = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    // An element scaled (or squashed) to nothing covers no point.
    if (!(std::abs(det) > 1e-12f) || !std::isfinite(det)) return false;
    inverse = glm::inverse(m);
    return true;
}

std::array<glm::vec2, 4> Corners(const glm::mat3& m, const Rect& r) {
    const glm::vec2 lo = r.Min(), hi = r.Max();
    return {Apply(m, lo), Apply(m, {lo.x, hi.y}), Apply(m, hi), Apply(m, {hi.x, lo.y})};
}

// The pivot-weighted point of the anchor box, in the parent's space. With a parent spanning x -100
// to 100, anchors 0 to 0.5 and pivot 0.5, it is -100 + 200 * 0.25 = -50.
glm::vec2 LayoutAccess::AnchorReference(const RectTransform& rt, const Rect& parentRect) {
    return parentRect.Min() + parentRect.Size() * (rt.anchorMin + (rt.anchorMax - rt.anchorMin) * rt.pivot);
}

// Point anchors make the first term zero, so sizeDelta alone is the size. With a parent 200 wide,
// anchors 0 to 0.5 and sizeDelta 20, the width is 120, and pivot 0.5 puts the rect at -60 to 60.
Rect LayoutAccess::ChildRect(const RectTransform& rt, const Rect& parentRect) {
    const glm::vec2 size = parentRect.Size() * (rt.anchorMax - rt.anchorMin) + rt.sizeDelta;
    return Rect::MinSize(-rt.pivot * size, size);
}

namespace {

struct LayoutState {
    std::vector<RectTransform*> rects; // every awoken RectTransform, in no particular order
    bool changed = true;
    uint64_t pass = 1;                 // numbers the canvas passes since the last frame-start pass
    std::vector<const Canvas*> roots;  // the root canvases of the last frame-start pass
};

// The layout of this run of the engine: its rect transforms leave it before it goes (the scene is
// destroyed first).
LayoutState& State() { return Service<LayoutState>(); }

// The chain of parents above t, as one number: any re-parenting anywhere above changes it.
uint64_t AncestorChain(const Transform& t) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const Transform* p = t.Parent(); p; p = p->Parent()) {
        h ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
        // Multiplying after each parent makes the order of the chain count, not just its members.
        h *= 0x100000001b3ull;
    }
    return h;
}

} // namespace

void MarkLayoutChanged() { State().changed = true; }

void LayoutAccess::Register(RectTransform& rt) {
    LayoutState& s = State();
    // The index doubles as the mark of being registered, so a second call does nothing.
    if (rt._registryIndex != static_cast<size_t>(-1)) return;
    rt._registryIndex = s.rects.size();
    s.rects.push_back(&rt);
    s.changed = true;
}

void LayoutAccess::Unregister(RectTransform& rt) {
    LayoutState* state = FindService<LayoutState>();
    const size_t i = rt._registryIndex;
    if (!state) { // its run is over, and its layout with it
        rt._registryIndex = static_cast<size_t>(-1);
        return;
    }
    LayoutState& s = *state;
    if (i == static_cast<size_t>(-1) || i >= s.rects.size() || s.rects[i] != &rt) return;
    // Removal moves the last element into the gap, which is why the list has no fixed order. When
    // rt is itself the last one, the index written here is its own, so it must be reset only
    // afterwards.
    s.rects[i] = s.rects.back();
    s.rects[i]->_registryIndex = i;
    s.rects.pop_back();
    rt._registryIndex = static_cast<size_t>(-1);
    s.changed = true;
}

// Brings anchoredPosition and the Transform into step and returns the rect for the elements below.
// If both changed since the last pass, the Transform wins. For example, with the reference at 10
// and anchoredPosition 5 the local position is 15; a tween that moves it to 40 makes
// anchoredPosition 30.
Rect LayoutAccess::Sync(RectTransform& rt, const Rect& parentRect) {
    const glm::vec2 reference = AnchorReference(rt, parentRect);
    const Rect rect = ChildRect(rt, parentRect);
    Transform& t = rt.GetTransform();
    const glm::vec3 lp = t.LocalPosition();
    glm::vec2 local(lp);
    const bool fresh = !rt._synced;
    bool moved = false;
    if (rt._synced && (local != rt._syncedLocal || t.Parent() != rt._syncedParent)) {
        // Someone moved or re-parented the Transform: that is the new anchored position.
        rt.anchoredPosition = local - reference;
        moved = true;
    } else if (!rt._synced || rt.anchoredPosition != rt._syncedAnchored || reference != rt._syncedReference) {
        local = reference + rt.anchoredPosition;
        // Only x and y belong to the layout; z is kept.
        if (local != glm::vec2(lp)) t.SetLocalPosition(glm::vec3(local, lp.z));
        moved = true;
    }
    // Whatever this pass changed, the elements below have not followed yet: the next frame-start
    // pass must run.
    if (fresh || moved || !(rect == rt._syncedRect) || rt.anchorMin != rt._syncedAnchorMin ||
        rt.anchorMax != rt._syncedAnchorMax || rt.pivot != rt._syncedPivot || rt.sizeDelta != rt._syncedSizeDelta)
        State().changed = true;
    // These records must be taken after the reconciliation above, or the next pass would mistake
    // this pass's own write for a move by someone else.
    rt._synced = true;
    rt._syncedLocal = local;
    rt._syncedAnchored = rt.anchoredPosition;
    rt._syncedReference = reference;
    rt._syncedParent = t.Parent();
    rt._syncedAnchorMin = rt.anchorMin;
    rt._syncedAnchorMax = rt.anchorMax;
    rt._syncedPivot = rt.pivot;
    rt._syncedSizeDelta = rt.sizeDelta;
    rt._syncedRect = rect;
    return rect;
}

// Goes on to the top instead of stopping at the first canvas, so the outermost one wins; t's own
// canvas counts. Null when there is none.
Canvas* FindRootCanvas(const Transform& t) {
    Canvas* root = nullptr;
    for (const Transform* n = &t; n; n = n->Parent())
        if (Canvas* c = n->GetGameObject().GetComponent<Canvas>()) root = c;
    return root;
}

bool HasCanvasAbove(const Transform& t) {
    for (const Transform* n = t.Parent(); n; n = n->Parent())
        if (n->GetGameObject().GetComponent<Canvas>()) return true;
    return false;
}

// Forces the root's Transform to the screen centre with the canvas scale and no rotation,
// overwriting other values but keeping z. At scale 2 on 1920x1080 the rect spans (-480, -270) to
// (480, 270), and toScreen takes that last corner to (1920, 1080).
RootLayout LayoutRootCanvas(Canvas& canvas) {
    const float s = canvas.scaleFactor();
    const glm::vec2 screen = Screen::Size();
    const glm::vec2 size = screen / s;
    Transform& t = canvas.GetTransform();
    const glm::vec3 position(screen * 0.5f, t.LocalPosition().z);
    if (t.LocalPosition() != position) t.SetLocalPosition(position);
    if (t.LocalRotation() != glm::quat(1, 0, 0, 0)) t.SetLocalRotation(glm::quat(1, 0, 0, 0));
    if (t.LocalScale() != glm::vec3(s, s, 1)) t.SetLocalScale(glm::vec3(s, s, 1));
    RootLayout out;
    out.rect = Rect::MinSize(-size * 0.5f, size);
    out.toScreen = glm::mat3(glm::vec3(s, 0, 0), glm::vec3(0, s, 0), glm::vec3(screen * 0.5f, 1));
    return out;
}

namespace {

// Climbs to the root canvas first, then syncs each element on the way back down, so a single query
// refreshes the whole chain above t.
NodeLayout ResolveBelow(const Transform& t, Canvas* root) {
    if (root && &t == &root->GetTransform()) {
        const RootLayout r = LayoutRootCanvas(*root);
        return {r.rect, r.toScreen, glm::mat3(1.0f), root};
    }
    RectTransform* rt = t.GetGameObject().GetComponent<RectTransform>();
    const Transform* parent = t.Parent();
    // Reached only outside every canvas, as the root would have ended the climb earlier. With no
    // parent rect the anchors have nothing to act on, so sizeDelta is the size.
    if (!parent) {
        NodeLayout out;
        if (rt) out.rect = Rect::MinSize(-rt->pivot * rt->sizeDelta, rt->sizeDelta);
        out.toScreen = out.toCanvas = ToAffine(t.LocalMatrix());
        return out;
    }
    NodeLayout p = ResolveBelow(*parent, root);
    // An object without a RectTransform hands its parent's rect on unchanged.
    Rect rect = p.rect;
    if (rt) rect = LayoutAccess::Sync(*rt, p.rect);
    const glm::mat3 moved = ToAffine(t.LocalMatrix()); // after Sync, which may move it
    return {rect, p.toScreen * moved, p.toCanvas * moved, root};
}

// Passed down by value, so a group affects its own subtree and not its siblings.
struct GroupState {
    float alpha = 1;
    bool blocksRaycasts = true;
};

// Returns an index rather than a pointer because `found` may reallocate as more batches are added.
uint32_t AddBatch(CanvasWalk& w, Canvas* canvas) {
    DrawBatch b;
    b.canvas = canvas;
    b.sortingOrder = canvas->sortingOrder;
    w.found.push_back(b);
    return static_cast<uint32_t>(w.found.size() - 1);
}

// Appends an object's graphics before descending into its children, so children draw over their
// parent and later siblings over earlier ones. Nested group alphas multiply: 0.5 within 0.5 gives
// 0.25.
void Visit(CanvasWalk& w, GameObject& go, const Rect& rect, const glm::mat3& toScreen, GroupState state, uint32_t batch) {
    if (const CanvasGroup* g = go.GetComponent<CanvasGroup>(); g && g->Enabled()) {
        state.alpha *= g->alpha;
        state.blocksRaycasts = state.blocksRaycasts && g->blocksRaycasts;
    }
    for (const auto& c : go.Components()) {
        if (!c->Enabled() || c->IsDestroyRequested()) continue;
        if (auto* graphic = c->As<Graphic>()) {
            DrawEntry e;
            e.graphic = graphic;
            e.rect = rect;
            e.toScreen = toScreen;
            e.alpha = state.alpha;
            e.blocksRaycasts = state.blocksRaycasts;
            e.batch = batch;
            w.unsorted.push_back(e);
        }
    }
    for (Transform* child : go.GetTransform().Children()) {
        GameObject& cg = child->GetGameObject();
        if (!cg.ActiveInHierarchy() || cg.IsDestroyRequested()) continue;
        Canvas* canvas = cg.GetComponent<Canvas>();
        if (canvas && !canvas->Enabled()) continue; // a disabled canvas hides its subtree
        Rect childRect = rect;
        if (RectTransform* rt = cg.GetComponent<RectTransform>()) {
            childRect = LayoutAccess::Sync(*rt, rect);
            LayoutAccess::MarkVisited(*rt);
        }
        // Read after Sync, which may have moved the child.
        const glm::mat3 childToScreen = toScreen * ToAffine(child->LocalMatrix());
        // An overriding canvas opens a batch for its whole subtree; other nested canvases go on
        // drawing in the batch they are in.
        const uint32_t childBatch = canvas && canvas->overrideSorting ? AddBatch(w, canvas) : batch;
        Visit(w, cg, childRect, childToScreen, state, childBatch);
    }
}

} // namespace

NodeLayout ResolveLayout(const Transform& t) { return ResolveBelow(t, FindRootCanvas(t)); }

namespace {
// A canvas below a disabled canvas does not become a root, since HasCanvasAbove counts disabled
// ones too.
void FindRoots(std::vector<Canvas*>& roots) {
    roots.clear();
    for (Canvas* c : Canvas::ActiveCanvases())
        if (c->IsActiveAndEnabled() && !c->IsDestroyRequested() && !c->GetGameObject().IsDestroyRequested() &&
            !HasCanvasAbove(c->GetTransform()))
            roots.push_back(c);
}

// Whether LayoutRootCanvas would leave this root canvas's Transform as it is.
bool RootInPlace(Canvas& canvas) {
    const float s = canvas.scaleFactor();
    const glm::vec2 screen = Screen::Size();
    const Transform& t = canvas.GetTransform();
    // z is compared with itself because the layout leaves it alone. A changed screen size shows up
    // here as a different position or scale.
    return t.LocalPosition() == glm::vec3(screen * 0.5f, t.LocalPosition().z) && t.LocalRotation() == glm::quat(1, 0, 0, 0) &&
           t.LocalScale() == glm::vec3(s, s, 1);
}
} // namespace

namespace {
// The layout part of Visit below: the same elements, in the same order, without the draw list.
void SyncBelow(GameObject& go, const Rect& rect) {
    for (Transform* child : go.GetTransform().Children()) {
        GameObject& cg = child->GetGameObject();
        if (!cg.ActiveInHierarchy() || cg.IsDestroyRequested()) continue;
        if (const Canvas* canvas = cg.GetComponent<Canvas>(); canvas && !canvas->Enabled()) continue;
        Rect childRect = rect;
        if (RectTransform* rt = cg.GetComponent<RectTransform>()) {
            childRect = LayoutAccess::Sync(*rt, rect);
            LayoutAccess::MarkVisited(*rt);
        }
        SyncBelow(cg, childRect);
    }
}
} // namespace

void LayoutAccess::MarkVisited(RectTransform& rt) { rt._visitedPass = State().pass; }

// Compares only the element's own inputs. A change in the parent's size is found at the parent's
// own check, or at the root by RootInPlace. A root canvas's own element is not marked as visited
// either, so it leaves at the second test.
bool LayoutAccess::Unchanged(const RectTransform& rt, uint64_t pass) {
    const Transform& t = rt.GetTransform();
    const GameObject& go = rt.GetGameObject();
    if (go.ActiveInHierarchy() != rt._seenActive || AncestorChain(t) != rt._seenAncestors) return false;
    if (rt._visitedPass != pass) return true; // out of every canvas: nothing above changed, so it stays out
    return rt._synced && glm::vec2(t.LocalPosition()) == rt._syncedLocal && t.Parent() == rt._syncedParent &&
           rt.anchoredPosition == rt._syncedAnchored && rt.anchorMin == rt._syncedAnchorMin &&
           rt.anchorMax == rt._syncedAnchorMax && rt.pivot == rt._syncedPivot && rt.sizeDelta == rt._syncedSizeDelta;
}

void LayoutAccess::Remember(RectTransform& rt) {
    rt._seenActive = rt.GetGameObject().ActiveInHierarchy();
    rt._seenAncestors = AncestorChain(rt.GetTransform());
}

// Runs the layout only when something it reads has changed, trying the cheapest checks first: the
// flag, the set of roots, their Transforms, then each registered element.
void UpdateCanvasesIfChanged() {
    LayoutState& s = State();
    CanvasWalk& w = SharedWalk();
    bool run = s.changed;
    if (!run) {
        FindRoots(w.roots);
        run = w.roots.size() != s.roots.size() || !std::equal(w.roots.begin(), w.roots.end(), s.roots.begin());
        for (size_t i = 0; !run && i < w.roots.size(); ++i) run = !RootInPlace(*w.roots[i]);
        for (size_t i = 0; !run && i < s.rects.size(); ++i) run = !LayoutAccess::Unchanged(*s.rects[i], s.pass);
    }
    if (!run) return;
    // Raised before the sync so that elements reached by this pass carry the new number and those
    // outside every canvas keep an older one.
    ++s.pass;
    FindRoots(w.roots);
    for (Canvas* root : w.roots) SyncBelow(root->GetGameObject(), LayoutRootCanvas(*root).rect);
    s.roots.assign(w.roots.begin(), w.roots.end());
    // Covers unreached elements too, so that a later activation or re-parenting that brings them
    // into a canvas is noticed.
    for (RectTransform* rt : s.rects) LayoutAccess::Remember(*rt);
    // Cleared last, because Sync sets the flag while this very pass runs.
    s.changed = false;
}

// Rebuilds the draw list in three steps: collect entries per canvas, rank the batches, then place
// each entry in its batch's range. It lays out every visited element on the way.
void WalkCanvases(CanvasWalk& w) {
    w.found.clear();
    w.unsorted.clear();
    FindRoots(w.roots);
    // Older canvases first, so that equal sorting orders draw in creation order. Few canvases:
    // insertion sorts allocate nothing.
    for (size_t i = 1; i < w.roots.size(); ++i)
        for (size_t j = i; j > 0 && w.roots[j - 1]->InstanceId() > w.roots[j]->InstanceId(); --j)
            std::swap(w.roots[j - 1], w.roots[j]);

    for (Canvas* root : w.roots) {
        const RootLayout layout = LayoutRootCanvas(*root);
        const uint32_t batch = AddBatch(w, root);
        Visit(w, root->GetGameObject(), layout.rect, layout.toScreen, GroupState{}, batch);
    }

    // Batches by sorting order, stable.
    const size_t n = w.found.size();
    w.order.resize(n);
    // Sorts indices, not the batches, since entries still refer to positions in `found`. A nested
    // overriding canvas is found after its root, so with an equal order it draws over all of the
    // root's batch.
    for (size_t i = 0; i < n; ++i) w.order[i] = static_cast<uint32_t>(i);
    for (size_t i = 1; i < n; ++i)
        for (size_t j = i; j > 0 && w.found[w.order[j - 1]].sortingOrder > w.found[w.order[j]].sortingOrder; --j)
            std::swap(w.order[j - 1], w.order[j]);
    w.rank.resize(n);
    // The inverse of `order`: if order is {2, 0, 1}, rank is {1, 2, 0}.
    for (size_t r = 0; r < n; ++r) w.rank[w.order[r]] = static_cast<uint32_t>(r);

    for (DrawBatch& b : w.found) b.count = 0;
    for (const DrawEntry& e : w.unsorted) ++w.found[e.batch].count;
    w.batches.clear();
    uint32_t offset = 0;
    for (size_t r = 0; r < n; ++r) {
        DrawBatch b = w.found[w.order[r]];
        // Each batch starts where the previous one ends: counts 3, 0 and 2 give starts 0, 3 and 3.
        b.first = offset;
        offset += b.count;
        b.count = 0; // filled again below as a cursor
        w.batches.push_back(b);
    }
    w.entries.resize(w.unsorted.size());
    // Going through the entries in visiting order keeps that order within each batch. Each entry's
    // batch index changes here from `found` to `batches`, and the cursors end as the batch sizes
    // again.
    for (DrawEntry e : w.unsorted) {
        DrawBatch& b = w.batches[w.rank[e.batch]];
        e.batch = w.rank[e.batch];
        w.entries[b.first + b.count++] = e;
    }
}

// One walk shared by all callers, so its vectors keep their memory between frames. The next walk
// overwrites its contents, and UpdateCanvasesIfChanged reuses its `roots`.
CanvasWalk& SharedWalk() {
    static CanvasWalk walk;
    return walk;
}

} // namespace Platform::UI::Detail
