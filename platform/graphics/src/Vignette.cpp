/*
 * Supplies the main camera's vignette and its settings limited to 0 to 1. An inactive or disabled
 * vignette reports zero intensity, which SceneDrawList takes as nothing to draw.
 */
#include "platform/graphics/Vignette.h"

#include <algorithm>
#include <cmath>

#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/graphics/Camera.h"

namespace Platform {

void Vignette::DeclareFields(FieldList<Vignette>& f) {
    f.Add("active", &Vignette::active);
    f.Add("intensity", &Vignette::intensity);
    f.Add("smoothness", &Vignette::smoothness);
    f.Add("color", &Vignette::color);
}

namespace {
// std::clamp would let NaN through, so non-finite values are turned into 0 first; infinity
// therefore gives 0, not 1.
float Clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }
} // namespace

float Vignette::EffectiveIntensity() const {
    if (!active || !IsActiveAndEnabled()) return 0.0f;
    return Clamp01(intensity);
}

float Vignette::EffectiveSmoothness() const { return Clamp01(smoothness); }

Vignette* Vignette::Main() {
    Camera* camera = Camera::Main();
    return camera ? camera->GetComponent<Vignette>() : nullptr;
}

} // namespace Platform
