/*
 * Turns a click into events if the button is interactable then.
 */
#include "platform/ui/Button.h"

namespace Platform::UI {

void Button::OnPointerClick(PointerEventData&) {
    if (!IsInteractable()) return;
    onClick.Raise();
    AnyClicked.Raise();
}

} // namespace Platform::UI
