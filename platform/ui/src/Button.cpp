#include "platform/ui/Button.h"

namespace Platform::UI {

void Button::OnPointerClick(PointerEventData&) {
    if (IsInteractable()) onClick.Raise();
}

} // namespace Platform::UI
