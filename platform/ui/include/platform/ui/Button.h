#pragma once
// A button: a click on it (see IPointerClickHandler) raises onClick while it is interactable.
#include "platform/core/Event.h"
#include "platform/core/StaticEvent.h"
#include "platform/ui/Selectable.h"

namespace Platform::UI {

class Button final : public Selectable, public IPointerClickHandler {
public:
    Event<> onClick;
    // Any button's click, after its own listeners (the click sound).
    static inline StaticEvent<> AnyClicked;

    void OnPointerClick(PointerEventData& eventData) override;

    static void DeclareFields(FieldList<Button>& f) { f.Inherit<Selectable>(); }
};

} // namespace Platform::UI
