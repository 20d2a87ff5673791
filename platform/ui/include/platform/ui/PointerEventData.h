#pragma once
// What the UI event system tells handlers about the pointer, and the result of a UI raycast.
// Positions are screen points (pixels, bottom-left origin).
#include <glm/glm.hpp>

#include "platform/core/GameObject.h"
#include "platform/core/Object.h"

namespace Platform::UI {

class Canvas;
class Graphic;

struct RaycastResult {
    Ref<GameObject> gameObject; // the object of the graphic that was hit
    Ref<Graphic> graphic;
    Ref<Canvas> canvas;         // the canvas it draws in (root, or a nested one that overrides sorting)
    int sortingOrder = 0;
    int depth = 0;              // draw index over all canvases; higher draws later (on top)
    glm::vec2 screenPosition{0.0f};

    bool IsValid() const { return static_cast<bool>(gameObject); }
};

// A copyable record: handlers may keep one (e.g. to replay a drag start later).
struct PointerEventData {
    glm::vec2 position{0.0f};
    glm::vec2 delta{0.0f};      // since the previous event of this press
    glm::vec2 pressPosition{0.0f};
    int pointerId = 0;
    Ref<GameObject> pointerPress;    // the object that took the press (down or click handler)
    Ref<GameObject> rawPointerPress; // the object hit at the press, handler or not
    Ref<GameObject> pointerDrag;     // the object that takes drags of this press
    RaycastResult pointerCurrentRaycast;
    RaycastResult pointerPressRaycast;
    bool dragging = false;
    bool eligibleForClick = false;   // still within the drag threshold of the press point
};

} // namespace Platform::UI
