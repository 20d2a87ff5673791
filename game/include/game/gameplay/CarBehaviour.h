#pragma once
// The player's car in the driving phase. It is not driven by physics: it slides along the level's
// track at a speed the player raises by holding a finger down, and reacts to tagged trigger
// volumes along the track (ramp ends, platform landing zones, the floor, the drift trigger).
// Physics takes over only once the car has fallen short of a gap.
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "game/gameplay/HatchBehaviour.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/StaticEvent.h"
#include "platform/graphics/ParticleSystem.h"
#include "platform/graphics/VirtualCamera.h"
#include "platform/motion/PathCreator.h"
#include "platform/physics/Rigidbody.h"

namespace Game::Scripts::Controllers {
class PhaseController;
}

namespace Game::Scripts::Behaviours {

class CarDriftBehaviour;
class FinishLineBehaviour;

class CarBehaviour : public Platform::Component {
public:
    // The car was wrecked after falling; the level fails on it.
    static inline Platform::StaticEvent<> CarFallen;

    Platform::Ref<Platform::PathCreator> _path;
    float maxMovespeed = 15.0f; // track units per second
    float acceleration = 15.0f; // units per second squared
    float deceleration = 20.0f;
    Platform::Ref<Platform::GameObject> _windParticle;
    Platform::Ref<Platform::ParticleSystem> _exhaustParticles;
    Platform::Ref<Platform::VirtualCamera> _followerCam;
    Platform::Ref<HatchBehaviour> _hatch;
    std::vector<Platform::Ref<Platform::Transform>> _wheels;

    static void DeclareFields(Platform::FieldList<CarBehaviour>& f);

    // The car's own "reacts to input and advances" switch. It is separate from the component's
    // enable state (Component::Enabled), which the phase controller also switches.
    bool DrivingEnabled() const { return _drivingEnabled; }
    void SetDrivingEnabled(bool enabled) { _drivingEnabled = enabled; }

    void EnableMovement(bool state);
    void ToggleExhaust(bool state);
    void ToggleHatch(bool open);
    void Subscribe();
    void UnSubscribe();
    void OnPressPerformed(glm::vec3 position);
    void OnPressCancelled(glm::vec3 position);

    // Read-outs of the driving state.
    float MoveSpeed() const { return _moveSpeed; }
    float CurrentDistance() const { return _currentDistance; }
    bool IsPressed() const { return _pressed; }
    bool IsMoving() const { return _moving; }
    bool IsTakeoff() const { return _takeoff; }
    bool IsThresholdSpeed() const { return _tresholdSpeed; }
    bool IsFallen() const { return _fallen; }
    bool IsCrashed() const { return _crashed; }
    glm::vec3 OffsetDead() const { return _offsetDead; }

    static constexpr float AirborneAcceleration = 1.0f;
    static constexpr float FallAcceleration = 2.0f;
    static constexpr float ShakeDecay = 3.0f;
    static constexpr float LandingShake = 2.0f;
    static constexpr float FollowDuration = 0.5f;
    static constexpr float WheelTurnPerSpeed = 15.0f;
    static constexpr float TakeOffPitch = 20.0f;
    // Where the follower camera watches a fall from: high above and a little behind, in world
    // axes, looking straight at the car, so neither the edge of the roof it drove off nor its
    // pitch hides it as it drops.
    static constexpr glm::vec3 FallCameraOffset{0.0f, 9.0f, -6.0f};

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void OnTriggerEnter(Platform::Collider& other) override;
    void OnCollisionEnter(const Platform::Collision& collision) override;

private:
    friend class Controllers::PhaseController;
    friend class CarDriftBehaviour;
    friend class FinishLineBehaviour;

    void ShowWind(bool show);
    void KillRotationTweens();
    void RotateCamera();
    void Wreck();
    void WatchFall();
    void Crash();

    bool _drivingEnabled = true;
    Platform::Ref<Controllers::PhaseController> _phaseController;
    bool _pressed = false;
    bool _moving = false;
    bool _takeoff = false;
    bool _tresholdSpeed = false;
    bool _fallen = false;
    bool _crashed = false;
    float _moveSpeed = 0.0f;
    float _currentDistance = 0.0f;
    glm::quat _pathRotation{1.0f, 0.0f, 0.0f, 0.0f};
    Platform::Ref<Platform::Rigidbody> _rb;
    glm::vec3 _offsetDead{0.0f};
    float _downSpeed = 0.0f;
    bool _subscribed = false;
};

} // namespace Game::Scripts::Behaviours
