#pragma once
// Moves the main camera to the live virtual camera, after LateUpdate, each frame. The live camera
// is the enabled virtual camera with the highest priority, the most recently activated among
// equals. A change of live camera blends from where the main camera was to the new shot (which
// keeps moving during the blend) over the blend time with an ease in and out; a blend time of 0
// cuts. With no virtual camera enabled the main camera stays where it is.
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <vector>

#include "platform/core/Engine.h"

namespace Platform {

class VirtualCamera;

enum class CameraBlendStyle { Cut, Linear, EaseInOut };

struct CameraBlend {
    CameraBlendStyle style = CameraBlendStyle::EaseInOut;
    float time = 1.0f; // seconds; 0 cuts
};

class CameraBrain final : public EngineSystem {
public:
    // Used when the incoming camera names no blend time of its own.
    CameraBlend defaultBlend;

    VirtualCamera* ActiveVirtualCamera() const { return _active; }
    bool IsBlending() const { return _blending; }
    // 0..1 progress of the running blend (1 when none runs).
    float BlendProgress() const;

    // The pose written to the main camera at the last update.
    const glm::vec3& Position() const { return _position; }
    const glm::quat& Rotation() const { return _rotation; }

    int Order() const override { return SystemOrder::CameraBrain; }
    void OnLateUpdate() override;

    // The next shot is taken as it is, without a blend from where the main camera was: for a
    // new scene behind a curtain, whose first picture must not sweep over from the old one.
    void Cut() {
        _hasPose = false;
        _blending = false;
    }

    // Virtual cameras sign themselves in while enabled.
    void Register(VirtualCamera* camera);
    void Unregister(VirtualCamera* camera);
    uint64_t NextActivation() { return ++_activationCounter; }

private:
    VirtualCamera* Choose() const;

    std::vector<VirtualCamera*> _cameras;
    VirtualCamera* _active = nullptr;
    uint64_t _activationCounter = 0;

    bool _hasPose = false;
    glm::vec3 _position{0.0f};
    glm::quat _rotation{1.0f, 0.0f, 0.0f, 0.0f};
    float _fieldOfView = 60.0f;

    bool _blending = false;
    CameraBlend _blend;
    float _blendElapsed = 0.0f;
    glm::vec3 _fromPosition{0.0f};
    glm::quat _fromRotation{1.0f, 0.0f, 0.0f, 0.0f};
    float _fromFieldOfView = 60.0f;
};

} // namespace Platform
