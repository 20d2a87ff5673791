/*
 * Tracks whether a control is pressed or usable and tints its target graphic to match. Pointer
 * handlers only set or clear the pressed flag; the colour follows when ApplyTransition next runs,
 * for one control or for all those in the live list. Enabling joins that list and disabling leaves
 * it.
 */
#include "platform/ui/Selectable.h"

#include <algorithm>
#include <vector>

#include "platform/core/FieldCodec.h"
#include "platform/core/LiveList.h"
#include "platform/core/GameObject.h"
#include "platform/ui/CanvasGroup.h"

namespace Platform::UI {

void ColorBlock::DeclareFields(FieldList<ColorBlock>& f) {
    f.Add("normalColor", &ColorBlock::normalColor);
    f.Add("pressedColor", &ColorBlock::pressedColor);
    f.Add("disabledColor", &ColorBlock::disabledColor);
    f.Add("colorMultiplier", &ColorBlock::colorMultiplier);
}

void Selectable::DeclareFields(FieldList<Selectable>& f) {
    f.Add("interactable", &Selectable::interactable);
    f.Add("transition", &Selectable::transition);
    f.Add("colors", &Selectable::colors);
    f.Add("targetGraphic", &Selectable::targetGraphic);
}

namespace {
Color Multiply(const Color& c, float m) { return {c.r * m, c.g * m, c.b * m, c.a * m}; }
} // namespace

bool Selectable::IsInteractable() const {
    if (!interactable || !IsActiveAndEnabled()) return false;
    // The walk starts at the control's own object, so one enabled, non-interactable group at any
    // level up to the root is enough to block it.
    for (const Transform* n = &GetTransform(); n; n = n->Parent())
        for (const CanvasGroup* g : n->GetGameObject().GetComponents<CanvasGroup>())
            if (g->Enabled() && !g->interactable) return false;
    return true;
}

SelectionState Selectable::CurrentState() const {
    // Disabled wins over pressed. The flag itself stays set, so a control that becomes
    // interactable again before the release shows as pressed.
    if (!IsInteractable()) return SelectionState::Disabled;
    return _pressed ? SelectionState::Pressed : SelectionState::Normal;
}

void Selectable::ApplyTransition() {
    Graphic* target = targetGraphic.Get();
    if (!target) return;
    // White is written rather than skipping the call, so a tint left by an earlier transition goes
    // away.
    if (transition == SelectableTransition::None) {
        target->SetTintColor(Color::White());
        return;
    }
    switch (CurrentState()) {
    case SelectionState::Normal: target->SetTintColor(Multiply(colors.normalColor, colors.colorMultiplier)); break;
    case SelectionState::Pressed: target->SetTintColor(Multiply(colors.pressedColor, colors.colorMultiplier)); break;
    case SelectionState::Disabled: target->SetTintColor(Multiply(colors.disabledColor, colors.colorMultiplier)); break;
    }
}

void Selectable::ApplyAllTransitions() {
    std::vector<Selectable*>* all = LiveList<Selectable>::Find();
    // The list pointer may be null, hence the test in the loop condition.
    for (size_t i = 0; all && i < all->size(); ++i) (*all)[i]->ApplyTransition();
}

void Selectable::OnPointerDown(PointerEventData&) {
    if (IsInteractable()) _pressed = true;
}

// Unlike the press, the release does not ask IsInteractable, so a control blocked while held does
// not stay pressed.
void Selectable::OnPointerUp(PointerEventData&) { _pressed = false; }

void Selectable::Awake() {
    if (!targetGraphic) targetGraphic = GetComponent<Graphic>();
}

void Selectable::OnEnable() {
    if (!targetGraphic) targetGraphic = GetComponent<Graphic>(); // the graphic may have come after Awake
    LiveList<Selectable>::Join(this);
}

void Selectable::OnDisable() {
    LiveList<Selectable>::Leave(this);
    _pressed = false;
    // Once off the list, ApplyAllTransitions no longer reaches this control, so the tint is reset
    // here.
    if (Graphic* target = targetGraphic.Get()) target->SetTintColor(Color::White());
}

} // namespace Platform::UI
