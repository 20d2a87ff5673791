#include "platform/ui/EventSystem.h"

#include <memory>

#include "CanvasLayout.h"
#include "platform/core/GameObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventHandlers.h"
#include "platform/ui/Graphic.h"

namespace Platform::UI {

namespace {

GameObject* ParentObject(GameObject* o) {
    Transform* parent = o->GetTransform().Parent();
    return parent ? &parent->GetGameObject() : nullptr;
}

bool Receives(const Component* c) { return c->IsActiveAndEnabled() && !c->IsDestroyRequested(); }

// Calls every active, enabled H on this one object. Handlers may add components or deactivate
// objects; the component list only grows during a frame, so walk it by index.
template <class H, class F>
bool ExecuteOn(GameObject* o, F&& call) {
    if (!o || !o->ActiveInHierarchy() || o->IsDestroyRequested()) return false;
    bool handled = false;
    for (size_t i = 0; i < o->Components().size(); ++i) {
        Component* c = o->Components()[i].get();
        if (!Receives(c)) continue;
        if (auto* h = dynamic_cast<H*>(c)) {
            handled = true;
            call(*h);
        }
    }
    return handled;
}

template <class H>
bool HasHandler(GameObject* o) {
    if (!o->ActiveInHierarchy() || o->IsDestroyRequested()) return false;
    for (const auto& c : o->Components())
        if (Receives(c.get()) && dynamic_cast<H*>(c.get())) return true;
    return false;
}

// The first object from `o` upwards with an H.
template <class H>
GameObject* HandlerAbove(GameObject* o) {
    for (; o; o = ParentObject(o))
        if (HasHandler<H>(o)) return o;
    return nullptr;
}

template <class H, class F>
GameObject* ExecuteHierarchy(GameObject* o, F&& call) {
    GameObject* target = HandlerAbove<H>(o);
    if (target) ExecuteOn<H>(target, call);
    return target;
}

} // namespace

namespace {
// Wherever pointer input runs, the event system runs with it.
[[maybe_unused]] const bool g_companion = (InputSystem::AddCompanion([] { System<EventSystem>(); }), true);
} // namespace

void EventSystem::OnAdded(Engine& engine) { engine.System<InputSystem>(); }

void EventSystem::RaycastAll(glm::vec2 screenPoint, std::vector<RaycastResult>& results) {
    results.clear();
    Detail::CanvasWalk& walk = Detail::SharedWalk();
    Detail::WalkCanvases(walk);
    for (size_t i = walk.entries.size(); i-- > 0;) {
        const Detail::DrawEntry& e = walk.entries[i];
        if (!e.blocksRaycasts || !e.graphic->IsRaycastTarget()) continue;
        glm::mat3 inverse;
        if (!Detail::InvertAffine(e.toScreen, inverse)) continue;
        if (!e.rect.Contains(Detail::Apply(inverse, screenPoint))) continue;
        const Detail::DrawBatch& batch = walk.batches[e.batch];
        RaycastResult hit;
        hit.gameObject = &e.graphic->GetGameObject();
        hit.graphic = e.graphic;
        hit.canvas = batch.canvas;
        hit.sortingOrder = batch.sortingOrder;
        hit.depth = static_cast<int>(i);
        hit.screenPosition = screenPoint;
        results.push_back(hit);
    }
}

std::vector<RaycastResult> EventSystem::RaycastAll(glm::vec2 screenPoint) {
    std::vector<RaycastResult> results;
    RaycastAll(screenPoint, results);
    return results;
}

RaycastResult EventSystem::RaycastTop(glm::vec2 screenPoint) {
    // Reused: a press per frame must not allocate.
    static std::vector<RaycastResult> hits;
    RaycastAll(screenPoint, hits);
    RaycastResult top = hits.empty() ? RaycastResult{} : hits.front();
    hits.clear();
    return top;
}

bool EventSystem::IsPointerOverUI(glm::vec2 screenPoint) { return RaycastTop(screenPoint).IsValid(); }

bool EventSystem::IsPointerOverUI() { return IsPointerOverUI(Input::PointerPosition()); }

void EventSystem::OnFrameStart() {
    // A layout pass at the start of a frame keeps UI Transforms where their anchors put them, for
    // code that reads world positions of UI objects; it runs only when something it reads changed.
    Detail::UpdateCanvasesIfChanged();
    // By index and by copy: a handler may feed input or reset it.
    for (size_t i = 0; i < Input::FrameEvents().size(); ++i) {
        const PointerEvent e = Input::FrameEvents()[i];
        Process(e);
    }
}

void EventSystem::Process(const PointerEvent& e) {
    switch (e.phase) {
    case PointerPhase::Down: Down(e); break;
    case PointerPhase::Move: Move(e); break;
    case PointerPhase::Up: Up(e); break;
    }
}

bool EventSystem::BeyondThreshold() const {
    const glm::vec2 d = _data.position - _data.pressPosition;
    const float dist2 = glm::dot(d, d);
    return dist2 > 0 && dist2 >= pixelDragThreshold * pixelDragThreshold;
}

void EventSystem::Down(const PointerEvent& e) {
    _data = PointerEventData{};
    _data.position = _data.pressPosition = e.position;
    _data.pointerId = e.pointerId;
    _data.eligibleForClick = true;
    _pressing = true;

    const RaycastResult hit = RaycastTop(e.position);
    _data.pointerCurrentRaycast = _data.pointerPressRaycast = hit;
    GameObject* target = hit.gameObject.Get();
    _data.rawPointerPress = target;

    GameObject* pressed = ExecuteHierarchy<IPointerDownHandler>(target, [&](IPointerDownHandler& h) { h.OnPointerDown(_data); });
    // An object that only handles clicks still takes the press, so that its click can come.
    if (!pressed && target) pressed = HandlerAbove<IPointerClickHandler>(target);
    _data.pointerPress = pressed;
    _data.pointerDrag = target ? HandlerAbove<IDragHandler>(target) : nullptr;
}

void EventSystem::Move(const PointerEvent& e) {
    _data.delta = e.position - _data.position;
    _data.position = e.position;
    if (!_pressing || _data.delta == glm::vec2(0.0f)) return;
    const bool beyond = BeyondThreshold();
    if (beyond) _data.eligibleForClick = false;

    if (!_data.dragging && beyond && _data.pointerDrag) {
        _data.pointerCurrentRaycast = RaycastTop(e.position);
        ExecuteOn<IBeginDragHandler>(_data.pointerDrag.Get(), [&](IBeginDragHandler& h) { h.OnBeginDrag(_data); });
        _data.dragging = true;
        // The drag took the press away from another object: that one is released now.
        if (_data.pointerPress && _data.pointerPress != _data.pointerDrag) {
            ExecuteOn<IPointerUpHandler>(_data.pointerPress.Get(), [&](IPointerUpHandler& h) { h.OnPointerUp(_data); });
            _data.pointerPress = nullptr;
            _data.rawPointerPress = nullptr;
        }
    }
    if (_data.dragging && _data.pointerDrag)
        ExecuteOn<IDragHandler>(_data.pointerDrag.Get(), [&](IDragHandler& h) { h.OnDrag(_data); });
}

void EventSystem::Up(const PointerEvent& e) {
    _data.delta = e.position - _data.position;
    _data.position = e.position;
    if (!_pressing) return;
    if (BeyondThreshold()) _data.eligibleForClick = false;

    const RaycastResult hit = RaycastTop(e.position);
    _data.pointerCurrentRaycast = hit;

    GameObject* pressed = _data.pointerPress.Get();
    ExecuteOn<IPointerUpHandler>(pressed, [&](IPointerUpHandler& h) { h.OnPointerUp(_data); });
    GameObject* hitObject = hit.gameObject.Get();
    GameObject* clickTarget = hitObject ? HandlerAbove<IPointerClickHandler>(hitObject) : nullptr;
    if (pressed && pressed == clickTarget && _data.eligibleForClick && _data.pointerPress)
        ExecuteOn<IPointerClickHandler>(pressed, [&](IPointerClickHandler& h) { h.OnPointerClick(_data); });
    if (_data.dragging && _data.pointerDrag)
        ExecuteOn<IEndDragHandler>(_data.pointerDrag.Get(), [&](IEndDragHandler& h) { h.OnEndDrag(_data); });

    _pressing = false;
    _data.dragging = false;
    _data.eligibleForClick = false;
    _data.pointerPress = nullptr;
    _data.rawPointerPress = nullptr;
    _data.pointerDrag = nullptr;
}

} // namespace Platform::UI
