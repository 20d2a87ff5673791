#pragma once
// The vignette of the main camera's post stage: darkened screen edges. Put it on the main camera's
// object; the renderer reads `EffectiveIntensity()`. The game switches it with `active` and
// animates `intensity` (0..1).
#include "platform/core/Color.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"

namespace Platform {

class Vignette : public Component {
public:
    bool active = false;
    float intensity = 0.0f;   // 0..1: how far the dark edge reaches in
    float smoothness = 0.2f;  // 0..1: width of the fade from clear to dark
    Color color = Color::Black();

    static void DeclareFields(FieldList<Vignette>& f);

    // The amount to draw: 0 while switched off, disabled or inactive; clamped to 0..1.
    float EffectiveIntensity() const;
    float EffectiveSmoothness() const;

    // The vignette on the main camera's object, or null.
    static Vignette* Main();
};

} // namespace Platform
