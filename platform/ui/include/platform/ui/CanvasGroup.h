#pragma once
// Settings for a whole subtree of UI elements: an alpha that multiplies every colour below, and
// switches that make the Selectables below non-interactable and the graphics below invisible to
// raycasts. Nested groups combine (alphas multiply, switches AND). A disabled group has no effect.
#include "platform/core/Component.h"
#include "platform/core/Fields.h"

namespace Platform::UI {

class CanvasGroup final : public Component {
public:
    float alpha = 1.0f;
    bool interactable = true;
    bool blocksRaycasts = true;

    static void DeclareFields(FieldList<CanvasGroup>& f);
};

} // namespace Platform::UI
