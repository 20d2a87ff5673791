#pragma once
// The UI event system (after input in the frame): replays the primary pointer's events of the frame
// against the canvases and sends pointer callbacks (EventHandlers.h).
//
// Raycasts test every graphic that is a raycast target, enabled, on an active object, under an
// enabled canvas and no CanvasGroup with blocksRaycasts off, top-down: highest sorting order
// first, and within a canvas the last drawn first (children over parents, later siblings over
// earlier ones).
//
// Per press: down → OnPointerDown up the hierarchy from the hit; moves beyond pixelDragThreshold
// from the press point → OnBeginDrag, then OnDrag per move (a drag taken by another object than
// the press sends the press its OnPointerUp at once); release → OnPointerUp to the press object,
// OnPointerClick when released over the same click handler without having left the threshold,
// then OnEndDrag.
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/Engine.h"
#include "platform/input/Input.h"
#include "platform/ui/PointerEventData.h"

namespace Platform::UI {

class EventSystem final : public EngineSystem {
public:
    float pixelDragThreshold = 10.0f;

    // Every UI raycast target under the screen point, topmost first. `results` is cleared first.
    static void RaycastAll(glm::vec2 screenPoint, std::vector<RaycastResult>& results);
    static std::vector<RaycastResult> RaycastAll(glm::vec2 screenPoint);
    // The topmost hit, if any.
    static RaycastResult RaycastTop(glm::vec2 screenPoint);
    static bool IsPointerOverUI(glm::vec2 screenPoint);
    // At the primary pointer's current position.
    static bool IsPointerOverUI();

    // The press in progress (or the last one once released).
    const PointerEventData& PointerData() const { return _data; }
    bool IsPressing() const { return _pressing; }

    void OnFrameStart() override;
    void OnAdded(Engine& engine) override; // adds the input system
    int Order() const override { return SystemOrder::UiEvents; }

private:
    void Process(const PointerEvent& event);
    void Down(const PointerEvent& event);
    void Move(const PointerEvent& event);
    void Up(const PointerEvent& event);
    bool BeyondThreshold() const;

    PointerEventData _data;
    bool _pressing = false;
};

} // namespace Platform::UI
