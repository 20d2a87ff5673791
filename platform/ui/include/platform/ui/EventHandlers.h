#pragma once
// Mix-in interfaces a component implements to receive pointer callbacks from the UI event system.
// A callback goes to the first object up the hierarchy from the hit graphic that has an active,
// enabled component implementing the interface (to every such component on that object).
//
//   class Knob : public Component, public IDragHandler { void OnDrag(PointerEventData&) override; };
#include "platform/ui/PointerEventData.h"

namespace Platform::UI {

class IPointerDownHandler {
public:
    virtual ~IPointerDownHandler() = default;
    virtual void OnPointerDown(PointerEventData& eventData) = 0;
};

// Sent to the object that took the press, wherever the pointer is released.
class IPointerUpHandler {
public:
    virtual ~IPointerUpHandler() = default;
    virtual void OnPointerUp(PointerEventData& eventData) = 0;
};

// Pressed and released on the same handler, never moved beyond the drag threshold in between.
class IPointerClickHandler {
public:
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(PointerEventData& eventData) = 0;
};

// Once the pointer has moved beyond the drag threshold from its press point.
class IBeginDragHandler {
public:
    virtual ~IBeginDragHandler() = default;
    virtual void OnBeginDrag(PointerEventData& eventData) = 0;
};

// Every move while dragging. The object that takes drags is the IDragHandler above the press.
class IDragHandler {
public:
    virtual ~IDragHandler() = default;
    virtual void OnDrag(PointerEventData& eventData) = 0;
};

// At the release that ends a drag (after the up and any click).
class IEndDragHandler {
public:
    virtual ~IEndDragHandler() = default;
    virtual void OnEndDrag(PointerEventData& eventData) = 0;
};

} // namespace Platform::UI
