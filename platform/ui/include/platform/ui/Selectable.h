#pragma once
// Base of interactive UI elements: an interactable switch (combined with every CanvasGroup above)
// and a colour-tint transition on a target graphic (normal, pressed, disabled), applied when the
// render list is built.
#include <array>
#include <cstdint>

#include "platform/core/Color.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/ui/EventHandlers.h"
#include "platform/ui/Graphic.h"

namespace Platform::UI {

enum class SelectableTransition : uint8_t { None, ColorTint };
enum class SelectionState : uint8_t { Normal, Pressed, Disabled };

constexpr std::array<EnumName<SelectableTransition>, 2> EnumNames(SelectableTransition) {
    return {{{SelectableTransition::None, "None"}, {SelectableTransition::ColorTint, "ColorTint"}}};
}

struct ColorBlock {
    Color normalColor = Color::White();
    Color pressedColor{0.784f, 0.784f, 0.784f, 1.0f};
    Color disabledColor{0.784f, 0.784f, 0.784f, 0.5f};
    float colorMultiplier = 1.0f;

    static void DeclareFields(FieldList<ColorBlock>& f);
};

class Selectable : public Component, public IPointerDownHandler, public IPointerUpHandler {
public:
    bool interactable = true;
    SelectableTransition transition = SelectableTransition::ColorTint;
    ColorBlock colors;
    Ref<Graphic> targetGraphic; // the graphic on the same object when not set

    // Its own switch, enabled, and no CanvasGroup above says otherwise.
    bool IsInteractable() const;
    bool IsPressed() const { return _pressed; }
    SelectionState CurrentState() const;
    // Sets the target graphic's tint for the current state.
    void ApplyTransition();
    static void ApplyAllTransitions();

    void OnPointerDown(PointerEventData& eventData) override;
    void OnPointerUp(PointerEventData& eventData) override;

    static void DeclareFields(FieldList<Selectable>& f);

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    bool _pressed = false;
};

} // namespace Platform::UI
