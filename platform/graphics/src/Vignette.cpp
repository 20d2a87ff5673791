/*
 * Finds the vignette on the main camera's object and reduces its settings to the range 0 to 1,
 * with zero intensity while it is switched off.
 */
#include "platform/graphics/Vignette.h"

#include <algorithm>
#include <cmath>

#include "platform/core/GameObject.h"
#include "platform/graphics/Camera.h"

namespace Platform {

namespace {
// NaN and infinity become 0, while 1.7 becomes 1.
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
