/*
 * Drives the car along a path and decides whether a jump lands or fails. Presses from
 * InputController set flags, and Update turns these into speed, distance along the path, and
 * camera and wheel motion. Trigger zones move the car between its states: a take-off zone starts a
 * flight or a fall, a brake zone ends a flight and leads to the shooting phase, a drift zone leads
 * to drifting, and a building or the floor wrecks a falling car. CarFallen reports the wreck.
 * Update moves the car only while driving is enabled and it has not crashed.
 */
#include "game/gameplay/CarBehaviour.h"

#include <algorithm>

#include "game/gameplay/HatchBehaviour.h"
#include "game/gameplay/InputController.h"
#include "game/gameplay/PhaseController.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/motion/Ease.h"
#include "platform/motion/Tween.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsTypes.h"

namespace Game::Scripts::Behaviours {

void CarBehaviour::DeclareFields(Platform::FieldList<CarBehaviour>& f) {
    f.Add("_path", &CarBehaviour::_path);
    f.Add("maxMovespeed", &CarBehaviour::maxMovespeed);
    f.Add("acceleration", &CarBehaviour::acceleration);
    f.Add("deceleration", &CarBehaviour::deceleration);
    f.Add("_windParticle", &CarBehaviour::_windParticle);
    f.Add("_exhaustParticles", &CarBehaviour::_exhaustParticles);
    f.Add("_followerCam", &CarBehaviour::_followerCam);
    f.Add("_hatch", &CarBehaviour::_hatch);
    f.Add("_wheels", &CarBehaviour::_wheels);
}

using Controllers::InputController;

void CarBehaviour::Awake() {
    _phaseController = GetGameObject().GetComponentInParent<Controllers::PhaseController>();
    _rb = GetComponent<Platform::Rigidbody>();
}

void CarBehaviour::OnEnable() { Subscribe(); }

void CarBehaviour::OnDisable() {
    UnSubscribe();
    ShowWind(false);
}

void CarBehaviour::Subscribe() {
    if (_subscribed) return;
    _subscribed = true;
    InputController::PressOccured.Subscribe(this, &CarBehaviour::OnPressPerformed);
    InputController::PressCancelled.Subscribe(this, &CarBehaviour::OnPressCancelled);
}

void CarBehaviour::UnSubscribe() {
    _subscribed = false;
    InputController::PressOccured.Unsubscribe(this, &CarBehaviour::OnPressPerformed);
    InputController::PressCancelled.Unsubscribe(this, &CarBehaviour::OnPressCancelled);
}

void CarBehaviour::EnableMovement(bool state) {
    _drivingEnabled = state;
    if (!state) {
        ToggleExhaust(false);
    } else {
        // A fresh start forgets a press or flight left over from before; speed and distance are
        // kept.
        _takeoff = false;
        _pressed = false;
    }
}

void CarBehaviour::ToggleExhaust(bool state) {
    if (auto* exhaust = _exhaustParticles.Get()) {
        if (state) exhaust->Play();
        else exhaust->Stop();
    }
}

void CarBehaviour::ToggleHatch(bool open) {
    if (auto* hatch = _hatch.Get()) hatch->ToggleHatch(open);
}

void CarBehaviour::OnPressPerformed(glm::vec3) {
    if (!_drivingEnabled) return;
    ToggleExhaust(true);
    // In the air a press only plays the exhaust; it does not touch the flags that drive the car.
    if (!_takeoff) {
        _pressed = true;
        _moving = true;
    }
}

void CarBehaviour::OnPressCancelled(glm::vec3) {
    // _moving stays set, so letting go ends the acceleration but not the motion: the car rolls on
    // at the speed it has.
    _pressed = false;
    ToggleExhaust(false);
}

void CarBehaviour::ShowWind(bool show) {
    if (auto* wind = _windParticle.Get()) wind->SetActive(show);
}

void CarBehaviour::KillRotationTweens() {
    // Position is set directly every frame, so every tween of the car's transform is a rotation.
    Platform::DOKill(GetTransform());
}

void CarBehaviour::RotateCamera() {
    if (auto* phase = _phaseController.Get()) phase->RotateCamera(GetTransform().Rotation());
}

void CarBehaviour::Update() {
    const float dt = Platform::Time::DeltaTime();
    if (auto* cam = _followerCam.Get()) {
        float& amplitude = cam->noise.amplitudeGain;
        // Runs before the early return below, so the shake also fades after a crash or while
        // driving is off.
        amplitude = amplitude > 0.0f ? std::max(0.0f, amplitude - ShakeDecay * dt) : 0.0f;
    }
    if (!_drivingEnabled || _crashed) return;

    Platform::Transform& self = GetTransform();
    if (_moving) {
        if (_takeoff) {
            // In flight the speed grows without a press and is not limited by maxMovespeed.
            _moveSpeed += AirborneAcceleration * dt;
        } else if (_pressed && !_fallen) {
            // Tested before the step, so the speed can end slightly above the maximum: with a
            // limit of 20 and steps of 1, 19.5 becomes 20.5. The next pressed frame then takes the
            // other branch.
            if (_moveSpeed < maxMovespeed) {
                _moveSpeed += acceleration * dt;
            } else {
                ShowWind(true);
                // Remembered when the press ends; the take-off zone reads it to choose between a
                // jump and a fall.
                _tresholdSpeed = true;
            }
        }
        if (!_takeoff) {
            if (auto* path = _path.Get()) {
                glm::vec3 euler = Platform::EulerFromQuaternion(path->GetRotationAtDistance(_currentDistance, Platform::EndOfPathInstruction::Loop));
                euler.z = 0.0f;
                _pathRotation = Platform::QuaternionFromEuler(euler);
                // The last frame's follow tween may still be running and would compete with the
                // new one.
                KillRotationTweens();
                Platform::DORotateQuaternion(self, _pathRotation, FollowDuration);
            }
        }
        for (const auto& wheelRef : _wheels) {
            if (auto* wheel = wheelRef.Get()) {
                Platform::DOKill(*wheel);
                Platform::DOLocalRotate(*wheel, glm::vec3(0.0f, 0.0f, WheelTurnPerSpeed * _moveSpeed), FollowDuration,
                                        Platform::RotateMode::LocalAxisAdd);
            }
        }
        RotateCamera();
    } else if (_moveSpeed > 0.0f) {
        // Clamped at zero: a negative remainder would creep the car backwards until the next press.
        _moveSpeed = std::max(0.0f, _moveSpeed - deceleration * dt);
        RotateCamera();
    } else if (_takeoff) {
        // Reached once a landed car has slowed to a stop. The brake zone leaves _takeoff set for
        // this purpose, and clearing it below makes the phase change happen once.
        _moveSpeed = 0.0f;
        if (auto* phase = _phaseController.Get()) phase->ChangePhase(Controllers::Phase::Shooting);
        _takeoff = false;
    }

    if (_fallen) {
        _downSpeed -= FallAcceleration * dt;
        _offsetDead.y += _downSpeed * dt;
    } else {
        _downSpeed = 0.0f;
        _offsetDead = glm::vec3(0.0f);
    }

    // The distance keeps growing during a fall, so a car with speed left drops in an arc instead
    // of straight down.
    _currentDistance += _moveSpeed * dt;
    if (auto* path = _path.Get())
        self.SetPosition(path->GetPointAtDistance(_currentDistance, Platform::EndOfPathInstruction::Stop) + _offsetDead);
}

void CarBehaviour::WatchFall() {
    if (auto* cam = _followerCam.Get()) {
        cam->followSpace = Platform::FollowSpace::World;
        cam->followOffset = FallCameraOffset;
        cam->lookAtOffset = glm::vec3(0.0f);
    }
}

void CarBehaviour::Wreck() {
    if (auto* rb = _rb.Get()) rb->isKinematic = false;
    // The car's own box only senses the track while it drives; a wreck is solid, so it comes to
    // rest on the street instead of dropping through it out of the picture.
    for (Platform::Collider* collider : GetGameObject().GetComponents<Platform::Collider>()) collider->isTrigger = false;
}

void CarBehaviour::OnTriggerEnter(Platform::Collider& other) {
    Platform::GameObject& go = other.GetGameObject();
    Platform::Transform& self = GetTransform();
    if (go.CompareTag("BrakeTrigger")) {
        if (_takeoff) {
            _moving = false;
            ShowWind(false);
            _tresholdSpeed = false;
            KillRotationTweens();
            Platform::DORotate(self, glm::vec3(0.0f, 45.0f, 0.0f), FollowDuration).SetEase(Platform::Ease::InQuad);
            if (auto* phase = _phaseController.Get()) phase->SetCurrentPlatform(&other);
            if (auto* cam = _followerCam.Get()) cam->noise.amplitudeGain = LandingShake;
        }
    } else if (go.CompareTag("TakeOffTrigger")) {
        KillRotationTweens();
        Platform::DORotate(self, glm::vec3(TakeOffPitch, 0.0f, 0.0f), 1.0f, Platform::RotateMode::LocalAxisAdd)
            .SetEase(Platform::Ease::Linear);
        if (_tresholdSpeed) {
            _takeoff = true;
        } else {
            _fallen = true;
            WatchFall();
        }
    } else if (go.CompareTag("Building")) {
        // The car's box only senses the world while it is kinematic, so a falling car would pass
        // into the face of the roof ahead and out of sight: entering a building ahead of it
        // wrecks it as a collision does. The roof it dropped from lies behind and does not count.
        if (_fallen && !_crashed) {
            // Height is left out so that only the horizontal direction counts. For a car at z = 10
            // facing +z, a building centred at z = 30 gives a positive product and a crash, while
            // one at z = 0 gives a negative one and is ignored.
            glm::vec3 ahead = self.Forward();
            ahead.y = 0.0f;
            if (glm::dot(other.Bounds().center - self.Position(), ahead) > 0.0f) Crash();
        }
    } else if (go.CompareTag("Floor")) {
        if (_fallen) {
            Wreck();
            // The camera stays where it is but keeps looking at the wreck until the level ends.
            if (auto* cam = _followerCam.Get()) cam->follow = nullptr;
            // A car that already crashed into a building has raised CarFallen, so the floor does
            // not report it a second time.
            if (!_crashed) {
                _crashed = true;
                CarFallen.Raise();
            }
        }
    }
    if (go.CompareTag("DriftTrigger")) {
        // With _takeoff cleared as well, the car coasts to a stop without triggering the change to
        // the shooting phase.
        _takeoff = false;
        _moving = false;
        KillRotationTweens();
        // The callback holds its own reference and not this car, and checks it when the turn is
        // complete, as the controller may be gone by then.
        Platform::Ref<Controllers::PhaseController> phase = _phaseController;
        Platform::DORotate(self, glm::vec3(0.0f, 20.0f, 0.0f), FollowDuration)
            .SetEase(Platform::Ease::InQuad)
            .OnComplete([phase] {
                if (auto* p = phase.Get()) p->ChangePhase(Controllers::Phase::Drifting);
            });
        UnSubscribe();
    }
}

void CarBehaviour::OnCollisionEnter(const Platform::Collision& collision) {
    if (!_fallen || !collision.gameObject || !collision.gameObject->CompareTag("Building")) return;
    Crash();
}

void CarBehaviour::Crash() {
    // Update's position writes and the rotation tweens both have to end, or they would override
    // the physics that now moves the wreck.
    _crashed = true;
    Platform::DOKill(GetTransform());
    Wreck();
    CarFallen.Raise();
}

} // namespace Game::Scripts::Behaviours
