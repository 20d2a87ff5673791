/*
 * Computes the shot of a virtual camera each update: a damped position, a damped aim and a
 * separate shake. Enabling registers the camera with the CameraBrain, and disabling or destroying
 * it unregisters it. UpdateState settles the position first, aims from there, writes the unshaken
 * result back to the object and derives the shake last. The _stateValid flag decides whether an
 * update eases from the previous state or snaps to the goal.
 */
#include "platform/graphics/VirtualCamera.h"

#include <cmath>

#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/graphics/CameraBrain.h"

namespace Platform {

void CameraNoise::DeclareFields(FieldList<CameraNoise>& f) {
    f.Add("amplitudeGain", &CameraNoise::amplitudeGain);
    f.Add("frequencyGain", &CameraNoise::frequencyGain);
    f.Add("positionAmplitude", &CameraNoise::positionAmplitude);
    f.Add("rotationAmplitude", &CameraNoise::rotationAmplitude);
    f.Add("frequency", &CameraNoise::frequency);
}

void VirtualCamera::DeclareFields(FieldList<VirtualCamera>& f) {
    f.Add("priority", &VirtualCamera::priority);
    f.Add("follow", &VirtualCamera::follow);
    f.Add("lookAt", &VirtualCamera::lookAt);
    f.Add("followOffset", &VirtualCamera::followOffset);
    f.Add("followSpace", &VirtualCamera::followSpace);
    f.Add("followDamping", &VirtualCamera::followDamping);
    f.Add("lookAtOffset", &VirtualCamera::lookAtOffset);
    f.Add("lookAtDamping", &VirtualCamera::lookAtDamping);
    f.Add("fieldOfView", &VirtualCamera::fieldOfView);
    f.Add("blendInTime", &VirtualCamera::blendInTime);
    f.Add("noise", &VirtualCamera::noise);
}

namespace {

constexpr float TwoPi = 6.28318530718f;

// Fraction of the gap to close this frame so that 99% of it is closed after `damping` seconds,
// whatever the frame rate.
float DampFactor(float damping, float dt) {
    // The negated test also sends a NaN damping here, which closes the whole gap at once.
    if (!(damping > 0.0f)) return 1.0f;
    if (!(dt > 0.0f)) return 0.0f;
    // The remaining gaps multiply, which makes the result independent of frame rate: with damping
    // 1, a step of 0.5 s closes 0.9, and a second one leaves 0.1 * 0.1 = 0.01, the same as a
    // single 1 s step.
    return 1.0f - std::pow(0.01f, dt / damping);
}

glm::quat LookRotationOf(const glm::vec3& direction, const glm::vec3& up, const glm::quat& fallback) {
    const float len = glm::length(direction);
    if (!(len > 1e-6f)) return fallback;
    const glm::vec3 f = direction / len;
    glm::vec3 r = glm::cross(up, f);
    if (glm::dot(r, r) < 1e-10f) r = fallback * glm::vec3(1, 0, 0); // straight up or down: keep the roll
    // The fallback axis need not be perpendicular to f, so its part along f is removed before the
    // three axes form a rotation matrix.
    r = glm::normalize(r - f * glm::dot(r, f));
    return glm::normalize(glm::quat_cast(glm::mat3(r, glm::cross(f, r), f)));
}

// Two sines of unrelated rates per channel: smooth, never repeating within a shot, in [-1, 1].
float NoiseChannel(int channel, float t) {
    static constexpr float rateA[6] = {1.00f, 0.83f, 1.21f, 0.93f, 1.13f, 0.77f};
    static constexpr float rateB[6] = {2.31f, 1.87f, 2.63f, 2.11f, 1.73f, 2.47f};
    static constexpr float phaseA[6] = {0.00f, 1.70f, 3.10f, 4.40f, 2.20f, 5.30f};
    static constexpr float phaseB[6] = {0.90f, 2.60f, 0.40f, 5.10f, 3.80f, 1.20f};
    // The weights add up to 1, which bounds the sum to [-1, 1].
    return 0.6f * std::sin(TwoPi * rateA[channel] * t + phaseA[channel]) +
           0.4f * std::sin(TwoPi * rateB[channel] * t + phaseB[channel]);
}

} // namespace

VirtualCamera::~VirtualCamera() {
    if (CameraBrain* brain = FindSystem<CameraBrain>()) brain->Unregister(this);
}

void VirtualCamera::OnEnable() {
    CameraBrain& brain = System<CameraBrain>();
    _activation = brain.NextActivation();
    // Makes the next UpdateState snap to its goal instead of easing in from where the shot stood
    // before it was disabled.
    _stateValid = false;
    brain.Register(this);
}

void VirtualCamera::OnDisable() {
    if (CameraBrain* brain = FindSystem<CameraBrain>()) brain->Unregister(this);
}

bool VirtualCamera::IsLive() const {
    const CameraBrain* brain = FindSystem<CameraBrain>();
    return brain && brain->ActiveVirtualCamera() == this;
}

void VirtualCamera::UpdateState(float dt) {
    Transform& self = GetTransform();

    glm::vec3 goalPosition = self.Position();
    if (const Transform* target = follow.Get())
        goalPosition = target->Position() +
                       (followSpace == FollowSpace::Target ? target->Rotation() * followOffset : followOffset);
    _position = _stateValid ? glm::mix(_position, goalPosition, DampFactor(followDamping, dt)) : goalPosition;

    const Transform* aim = lookAt.Get();
    if (aim) {
        // Aims from the damped _position, not from goalPosition, so the target is framed from
        // where the camera is now. If the two points coincide, the fallback keeps the current
        // rotation.
        const glm::quat goal = LookRotationOf(aim->Position() + lookAtOffset - _position, glm::vec3(0, 1, 0),
                                              _stateValid ? _rotation : self.Rotation());
        _rotation = _stateValid ? glm::normalize(glm::slerp(_rotation, goal, DampFactor(lookAtDamping, dt))) : goal;
    } else {
        // Without a look-at target the object's own rotation is taken as is, with no damping.
        _rotation = self.Rotation();
    }
    _stateValid = true;
    // The virtual camera's own object carries the shot (without shake): when the game lets go of
    // the targets, the shot stays where it was instead of going back to where it was placed.
    if (follow || aim) self.SetPositionAndRotation(_position, _rotation);

    const float gain = noise.amplitudeGain;
    const float advance = dt * noise.frequency * noise.frequencyGain;
    // Time is accumulated rather than computed as time * frequency, so a new frequency changes
    // only the pace: at 10, a dt of 0.1 with frequency 2 leads to 10.2, not to a jump. It advances
    // even while the gain is zero.
    if (std::isfinite(advance)) _noiseTime += advance;
    if (gain == 0.0f || !std::isfinite(gain) || !std::isfinite(_noiseTime)) {
        // Clears the last shake, which would otherwise stay as a fixed offset once the gain drops
        // to zero.
        _shakePosition = glm::vec3(0.0f);
        _shakeRotation = glm::quat(1, 0, 0, 0);
        return;
    }
    const glm::vec3 offset{NoiseChannel(0, _noiseTime), NoiseChannel(1, _noiseTime), NoiseChannel(2, _noiseTime)};
    const glm::vec3 turn{NoiseChannel(3, _noiseTime), NoiseChannel(4, _noiseTime), NoiseChannel(5, _noiseTime)};
    // Rotated by the shot, so positionAmplitude is measured along the camera's own axes. The shake
    // is kept out of _position and _rotation so that it never feeds into the next update's
    // damping.
    _shakePosition = _rotation * (offset * noise.positionAmplitude * gain);
    _shakeRotation = QuaternionFromEuler(turn * noise.rotationAmplitude * gain);
}

} // namespace Platform
