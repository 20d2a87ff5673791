/*
 * Both lookups query the components afresh on each call and store nothing, so reparenting leaves
 * no stale pointer here.
 */
#include "platform/UI/Graphic.h"

#include "platform/GameObject.h"
#include "platform/UI/Canvas.h"
#include "platform/UI/RectTransform.h"

namespace Platform::UI {

RectTransform* Graphic::GetRectTransform() const { return GetComponent<RectTransform>(); }

Canvas* Graphic::GetCanvas() const { return GetGameObject().GetComponentInParent<Canvas>(); }

} // namespace Platform::UI
