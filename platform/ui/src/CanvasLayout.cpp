#include "CanvasLayout.h"

#include <cmath>

#include "platform/core/GameObject.h"
#include "platform/core/Screen.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Graphic.h"

namespace Platform::UI::Detail {

glm::mat3 ToAffine(const glm::mat4& m) {
    return glm::mat3(glm::vec3(m[0].x, m[0].y, 0.0f), glm::vec3(m[1].x, m[1].y, 0.0f), glm::vec3(m[3].x, m[3].y, 1.0f));
}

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

glm::vec2 LayoutAccess::AnchorReference(const RectTransform& rt, const Rect& parentRect) {
    return parentRect.Min() + parentRect.Size() * (rt.anchorMin + (rt.anchorMax - rt.anchorMin) * rt.pivot);
}

Rect LayoutAccess::ChildRect(const RectTransform& rt, const Rect& parentRect) {
    const glm::vec2 size = parentRect.Size() * (rt.anchorMax - rt.anchorMin) + rt.sizeDelta;
    return Rect::MinSize(-rt.pivot * size, size);
}

void LayoutAccess::Sync(RectTransform& rt, const Rect& parentRect) {
    const glm::vec2 reference = AnchorReference(rt, parentRect);
    Transform& t = rt.GetTransform();
    const glm::vec3 lp = t.LocalPosition();
    glm::vec2 local(lp);
    if (rt._synced && (local != rt._syncedLocal || t.Parent() != rt._syncedParent)) {
        // Someone moved or re-parented the Transform: that is the new anchored position.
        rt.anchoredPosition = local - reference;
    } else if (!rt._synced || rt.anchoredPosition != rt._syncedAnchored || reference != rt._syncedReference) {
        local = reference + rt.anchoredPosition;
        if (local != glm::vec2(lp)) t.SetLocalPosition(glm::vec3(local, lp.z));
    }
    rt._synced = true;
    rt._syncedLocal = local;
    rt._syncedAnchored = rt.anchoredPosition;
    rt._syncedReference = reference;
    rt._syncedParent = t.Parent();
}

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

NodeLayout ResolveBelow(const Transform& t, Canvas* root) {
    if (root && &t == &root->GetTransform()) {
        const RootLayout r = LayoutRootCanvas(*root);
        return {r.rect, r.toScreen, glm::mat3(1.0f), root};
    }
    RectTransform* rt = t.GetGameObject().GetComponent<RectTransform>();
    const Transform* parent = t.Parent();
    if (!parent) {
        NodeLayout out;
        if (rt) out.rect = Rect::MinSize(-rt->pivot * rt->sizeDelta, rt->sizeDelta);
        out.toScreen = out.toCanvas = ToAffine(t.LocalMatrix());
        return out;
    }
    NodeLayout p = ResolveBelow(*parent, root);
    Rect rect = p.rect;
    if (rt) {
        LayoutAccess::Sync(*rt, p.rect);
        rect = LayoutAccess::ChildRect(*rt, p.rect);
    }
    const glm::mat3 moved = ToAffine(t.LocalMatrix()); // after Sync, which may move it
    return {rect, p.toScreen * moved, p.toCanvas * moved, root};
}

struct GroupState {
    float alpha = 1;
    bool blocksRaycasts = true;
};

uint32_t AddBatch(CanvasWalk& w, Canvas* canvas) {
    DrawBatch b;
    b.canvas = canvas;
    b.sortingOrder = canvas->sortingOrder;
    w.found.push_back(b);
    return static_cast<uint32_t>(w.found.size() - 1);
}

void Visit(CanvasWalk& w, GameObject& go, const Rect& rect, const glm::mat3& toScreen, GroupState state, uint32_t batch) {
    if (const CanvasGroup* g = go.GetComponent<CanvasGroup>(); g && g->Enabled()) {
        state.alpha *= g->alpha;
        state.blocksRaycasts = state.blocksRaycasts && g->blocksRaycasts;
    }
    for (const auto& c : go.Components()) {
        if (!c->Enabled() || c->IsDestroyRequested()) continue;
        if (auto* graphic = dynamic_cast<Graphic*>(c.get())) {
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
            LayoutAccess::Sync(*rt, rect);
            childRect = LayoutAccess::ChildRect(*rt, rect);
        }
        const glm::mat3 childToScreen = toScreen * ToAffine(child->LocalMatrix());
        const uint32_t childBatch = canvas && canvas->overrideSorting ? AddBatch(w, canvas) : batch;
        Visit(w, cg, childRect, childToScreen, state, childBatch);
    }
}

} // namespace

NodeLayout ResolveLayout(const Transform& t) { return ResolveBelow(t, FindRootCanvas(t)); }

void WalkCanvases(CanvasWalk& w) {
    w.found.clear();
    w.unsorted.clear();
    w.roots.clear();
    for (Canvas* c : Canvas::ActiveCanvases())
        if (c->IsActiveAndEnabled() && !c->IsDestroyRequested() && !c->GetGameObject().IsDestroyRequested() &&
            !HasCanvasAbove(c->GetTransform()))
            w.roots.push_back(c);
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
    for (size_t i = 0; i < n; ++i) w.order[i] = static_cast<uint32_t>(i);
    for (size_t i = 1; i < n; ++i)
        for (size_t j = i; j > 0 && w.found[w.order[j - 1]].sortingOrder > w.found[w.order[j]].sortingOrder; --j)
            std::swap(w.order[j - 1], w.order[j]);
    w.rank.resize(n);
    for (size_t r = 0; r < n; ++r) w.rank[w.order[r]] = static_cast<uint32_t>(r);

    for (DrawBatch& b : w.found) b.count = 0;
    for (const DrawEntry& e : w.unsorted) ++w.found[e.batch].count;
    w.batches.clear();
    uint32_t offset = 0;
    for (size_t r = 0; r < n; ++r) {
        DrawBatch b = w.found[w.order[r]];
        b.first = offset;
        offset += b.count;
        b.count = 0; // filled again below as a cursor
        w.batches.push_back(b);
    }
    w.entries.resize(w.unsorted.size());
    for (DrawEntry e : w.unsorted) {
        DrawBatch& b = w.batches[w.rank[e.batch]];
        e.batch = w.rank[e.batch];
        w.entries[b.first + b.count++] = e;
    }
}

CanvasWalk& SharedWalk() {
    static CanvasWalk walk;
    return walk;
}

} // namespace Platform::UI::Detail
