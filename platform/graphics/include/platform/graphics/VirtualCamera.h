#pragma once
// A camera shot: where the main camera should be and where it should look. A virtual camera is a
// candidate while it is enabled and its object is active; the camera brain (CameraBrain.h) picks
// the candidate with the highest priority, the most recently activated one among equals, and moves
// the main camera to it.
//
// Follow: the shot sits at the follow target's position plus `followOffset`, in world axes or in
// the target's own axes (`followSpace`). LookAt: the shot turns towards the look-at target's
// position plus `lookAtOffset`; without one it keeps the virtual camera's own rotation (and
// without a follow target, its own position). The shot is written back to the virtual camera's
// object, so a camera whose targets are cleared stays where it last was. Damping is the time in
// seconds the shot needs to close 99% of a gap to its goal; 0 snaps. A freshly activated camera
// starts on its goal.
//
// Noise: a deterministic shake on top of the shot, scaled by `noise.amplitudeGain` (0 = still) and
// sped up by `noise.frequencyGain`, driven by game time.
#include <array>
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/Transform.h"

namespace Platform {

enum class FollowSpace { World, Target };

constexpr std::array<EnumName<FollowSpace>, 2> EnumNames(FollowSpace) {
    return {{{FollowSpace::World, "World"}, {FollowSpace::Target, "Target"}}};
}

// The shake channel the game drives at run time (the gains), with its profile (the rest).
struct CameraNoise {
    float amplitudeGain = 0.0f;
    float frequencyGain = 1.0f;
    glm::vec3 positionAmplitude{0.1f, 0.1f, 0.0f}; // world units at gain 1, camera axes
    glm::vec3 rotationAmplitude{1.5f, 1.5f, 0.75f}; // degrees at gain 1: pitch, yaw, roll
    float frequency = 6.0f;                          // shakes per second at gain 1

    static void DeclareFields(FieldList<CameraNoise>& f);
};

class VirtualCamera : public Component {
public:
    int priority = 10;
    Ref<Transform> follow;
    Ref<Transform> lookAt;
    glm::vec3 followOffset{0.0f, 3.0f, -8.0f};
    FollowSpace followSpace = FollowSpace::Target;
    float followDamping = 0.5f;
    glm::vec3 lookAtOffset{0.0f};
    float lookAtDamping = 0.2f;
    float fieldOfView = 60.0f;
    // Seconds of the blend into this camera; negative: the brain's default.
    float blendInTime = -1.0f;
    CameraNoise noise;

    static void DeclareFields(FieldList<VirtualCamera>& f);

    ~VirtualCamera() override;

    // The shot as of the brain's last update, shake included.
    glm::vec3 StatePosition() const { return _position + _shakePosition; }
    glm::quat StateRotation() const { return _rotation * _shakeRotation; }
    // The brain's current choice.
    bool IsLive() const;
    // Jump to the goal on the next update instead of damping towards it (after a teleport).
    void SnapToGoal() { _stateValid = false; }
    // When this camera last became a candidate; larger is newer.
    uint64_t ActivationSequence() const { return _activation; }

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class CameraBrain;
    void UpdateState(float dt);

    glm::vec3 _position{0.0f};
    glm::quat _rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 _shakePosition{0.0f};
    glm::quat _shakeRotation{1.0f, 0.0f, 0.0f, 0.0f};
    bool _stateValid = false;
    float _noiseTime = 0.0f;
    uint64_t _activation = 0;
};

} // namespace Platform
