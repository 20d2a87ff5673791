/*
 * Drives the main camera from the registered virtual cameras. Each late update advances their
 * shots, chooses one, blends from the last pose when the choice changed, and writes the result to
 * the main camera. The last pose is kept between updates, because the next blend starts from it.
 */
#include "platform/graphics/CameraBrain.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/VirtualCamera.h"

namespace Platform {

namespace {
// Maps blend progress to a weight; EaseInOut starts and ends slowly, so 0.25 gives 0.0625 * 2.5 =
// 0.156.
float Ease(CameraBlendStyle style, float u) {
    switch (style) {
    case CameraBlendStyle::Linear: return u;
    case CameraBlendStyle::EaseInOut: return u * u * (3.0f - 2.0f * u);
    case CameraBlendStyle::Cut:
    default: return 1.0f;
    }
}
} // namespace

void CameraBrain::Register(VirtualCamera* camera) {
    // A camera listed twice would have its state advanced twice per frame.
    if (!camera || std::find(_cameras.begin(), _cameras.end(), camera) != _cameras.end()) return;
    _cameras.push_back(camera);
}

void CameraBrain::Unregister(VirtualCamera* camera) {
    _cameras.erase(std::remove(_cameras.begin(), _cameras.end(), camera), _cameras.end());
    // Drops the pointer before it can dangle. The last pose stays, so the next choice can still
    // blend from it.
    if (_active == camera) {
        _active = nullptr;
        _blending = false;
    }
}

float CameraBrain::BlendProgress() const {
    if (!_blending || !(_blend.time > 0.0f)) return 1.0f;
    return std::clamp(_blendElapsed / _blend.time, 0.0f, 1.0f);
}

VirtualCamera* CameraBrain::Choose() const {
    VirtualCamera* best = nullptr;
    for (VirtualCamera* c : _cameras) {
        if (!c->IsActiveAndEnabled()) continue;
        // Equal priorities go to the camera activated later.
        if (!best || c->priority > best->priority ||
            (c->priority == best->priority && c->ActivationSequence() > best->ActivationSequence()))
            best = c;
    }
    return best;
}

void CameraBrain::OnLateUpdate() {
    const float dt = Time::DeltaTime();
    // Runs before the choice and for every registered camera, so one that takes over already has a
    // current shot.
    for (VirtualCamera* c : _cameras) c->UpdateState(dt);

    VirtualCamera* chosen = Choose();
    if (chosen != _active) {
        _active = chosen;
        _blending = false;
        if (chosen && _hasPose) {
            CameraBlend blend = defaultBlend;
            // A negative time keeps the default blend, and 0 cuts. A positive time turns a default
            // Cut into EaseInOut, since Cut would ignore it.
            if (chosen->blendInTime >= 0.0f) {
                blend.time = chosen->blendInTime;
                if (blend.style == CameraBlendStyle::Cut) blend.style = CameraBlendStyle::EaseInOut;
            }
            if (blend.style != CameraBlendStyle::Cut && blend.time > 0.0f && std::isfinite(blend.time)) {
                _blending = true;
                _blend = blend;
                _blendElapsed = 0.0f;
                // Starts from the pose last shown, so a change in the middle of another blend does
                // not jump.
                _fromPosition = _position;
                _fromRotation = _rotation;
                _fromFieldOfView = _fieldOfView;
            }
        }
    }
    // With no candidate the main camera is left where it is.
    if (!_active) return;

    glm::vec3 position = _active->StatePosition();
    glm::quat rotation = _active->StateRotation();
    float fieldOfView = _active->fieldOfView;
    if (_blending) {
        // The start is frozen but the goal is the live shot, so the blend follows a moving camera.
        // With a 2 second blend, 0.5 seconds in gives u = 0.25.
        _blendElapsed += dt;
        const float u = std::clamp(_blendElapsed / _blend.time, 0.0f, 1.0f);
        const float w = Ease(_blend.style, u);
        position = glm::mix(_fromPosition, position, w);
        rotation = glm::normalize(glm::slerp(_fromRotation, rotation, w));
        fieldOfView = _fromFieldOfView + (fieldOfView - _fromFieldOfView) * w;
        if (u >= 1.0f) _blending = false;
    }
    _position = position;
    _rotation = rotation;
    _fieldOfView = fieldOfView;
    _hasPose = true;

    if (Camera* main = Camera::Main()) {
        main->GetTransform().SetPositionAndRotation(position, rotation);
        main->fieldOfView = fieldOfView;
    }
}

} // namespace Platform
