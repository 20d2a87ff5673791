/*
 * Runs a car's drift in two phases. While charging, the car swings in place with its rear wheels
 * spinning, taps raise _tapAmount, time drains it, and Update waits for the countdown to end or
 * the meter to fill. Launch then turns the charge into a starting speed and hands over to
 * DriftMovement, which brakes the car along _path and raises Stopped with the last platform
 * multiplier. The charge stays between 0 and 1 and sets both the pace of the charging tweens and
 * the body roll.
 */
#include "game/gameplay/CarDriftBehaviour.h"

#include <algorithm>

#include "game/flow/EndPlatformPart.h"
#include "game/flow/SoundCues.h"
#include "game/gameplay/CarBehaviour.h"
#include "game/gameplay/InputController.h"
#include "game/ui/TapMeterElement.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/motion/Ease.h"
#include "platform/physics/Collider.h"

namespace Game::Scripts::Behaviours {

using Controllers::InputController;

void CarDriftBehaviour::DeclareFields(Platform::FieldList<CarDriftBehaviour>& f) {
    f.Add("_countdownInSeconds", &CarDriftBehaviour::_countdownInSeconds);
    f.Add("_launchSpeed", &CarDriftBehaviour::_launchSpeed);
    f.Add("_decelerationSpeed", &CarDriftBehaviour::_decelerationSpeed);
    f.Add("_wheelSpinSpeed", &CarDriftBehaviour::_wheelSpinSpeed);
    f.Add("_path", &CarDriftBehaviour::_path);
    f.Add("_rearLeftWheel", &CarDriftBehaviour::_rearLeftWheel);
    f.Add("_rearRightWheel", &CarDriftBehaviour::_rearRightWheel);
    f.Add("_frontLeftWheel", &CarDriftBehaviour::_frontLeftWheel);
    f.Add("_frontRightWheel", &CarDriftBehaviour::_frontRightWheel);
    f.Add("_body", &CarDriftBehaviour::_body);
    f.Add("_windParticle", &CarDriftBehaviour::_windParticle);
    f.Add("_rlSmokeParticle", &CarDriftBehaviour::_rlSmokeParticle);
    f.Add("_rrSmokeParticle", &CarDriftBehaviour::_rrSmokeParticle);
    f.Add("_driftCam", &CarDriftBehaviour::_driftCam);
}

void CarDriftBehaviour::Awake() {
    _carBehaviour = GetComponent<CarBehaviour>();
    // The component stays off until something enables it, because enabling is what begins the
    // charging phase through OnEnable.
    SetEnabled(false);
}

void CarDriftBehaviour::OnEnable() {
    SubscribeInput();
    RotateBody(true);
    SpinRearWheels(true);
    ToggleSmokeParticles(true);
}

void CarDriftBehaviour::OnDisable() {
    UnsubscribeInput();
    RotateBody(false);
    SpinRearWheels(false);
}

void CarDriftBehaviour::SubscribeInput() {
    // The flag keeps a second call from adding a second handler, which would count one release
    // twice.
    if (_subscribed) return;
    _subscribed = true;
    InputController::PressCancelled.Subscribe(this, &CarDriftBehaviour::OnPressCanceled);
}

void CarDriftBehaviour::UnsubscribeInput() {
    _subscribed = false;
    InputController::PressCancelled.Unsubscribe(this, &CarDriftBehaviour::OnPressCanceled);
}

// Charge is added when a press ends, so holding the finger down gains nothing.
void CarDriftBehaviour::OnPressCanceled(glm::vec3) { ChangeTapAmount(TapCharge); }

void CarDriftBehaviour::KillTween(Platform::Tween& tween) {
    if (tween) tween.Kill();
    // The handle is emptied as well as killed, because UpdateTweenSpeeds tests it to see whether
    // there is a tween to adjust.
    tween = {};
}

// The old swing is killed first because it loops forever, and a second one would compete for the
// same rotation. Passing false therefore leaves the car at whatever yaw it had reached.
void CarDriftBehaviour::RotateBody(bool rotate) {
    if (_bodySequence) _bodySequence.Kill();
    _bodySequence = {};
    if (!rotate) return;
    Platform::Transform& self = GetTransform();
    _bodySequence = Platform::Tweens::Sequence();
    _bodySequence.Append(Platform::DORotate(self, glm::vec3(0.0f, -SwingYaw, 0.0f), SwingDuration).SetEase(Platform::Ease::InOutQuad))
        .Append(Platform::DORotate(self, glm::vec3(0.0f, SwingYaw, 0.0f), SwingDuration).SetEase(Platform::Ease::InOutQuad))
        .SetLoops(-1);
    // The new sequence takes on the current charge at once instead of waiting for the next tap or
    // drain.
    _bodySequence.SetTimeScale(1.0f + _tapAmount);
}

Platform::Tween CarDriftBehaviour::Spin(const Platform::Ref<Platform::Transform>& wheelRef) {
    Platform::Transform* wheel = wheelRef.Get();
    // A non-positive spin rate would mean an endless zero-length loop: such wheels stay still.
    if (!wheel || !(_wheelSpinSpeed > 0.0f)) return {};
    // One turn takes 1 / _wheelSpinSpeed seconds, so a value of 4 gives a quarter of a second per
    // turn. The time scales set elsewhere multiply this base rate.
    return Platform::DOLocalRotate(*wheel, glm::vec3(0.0f, 0.0f, 360.0f), 1.0f / _wheelSpinSpeed, Platform::RotateMode::LocalAxisAdd)
        .SetEase(Platform::Ease::Linear)
        .SetLoops(-1, Platform::LoopType::Incremental);
}

void CarDriftBehaviour::SpinRearWheels(bool spin) {
    if (spin) {
        KillTween(_rlTween);
        KillTween(_rrTween);
        _rlTween = Spin(_rearLeftWheel);
        _rrTween = Spin(_rearRightWheel);
        UpdateTweenSpeeds();
        return;
    }
    // DOKill goes by the wheel's transform, so it also ends tweens on that wheel which the stored
    // handles don't refer to.
    if (auto* w = _rearLeftWheel.Get()) Platform::DOKill(*w);
    if (auto* w = _rearRightWheel.Get()) Platform::DOKill(*w);
    _rlTween = {};
    _rrTween = {};
}

void CarDriftBehaviour::SpinAllWheels() {
    // The old tweens go first, since two endless spins on one wheel would add up.
    KillTween(_rlTween);
    KillTween(_rrTween);
    KillTween(_flTween);
    KillTween(_frTween);
    _rlTween = Spin(_rearLeftWheel);
    _rrTween = Spin(_rearRightWheel);
    _flTween = Spin(_frontLeftWheel);
    _frTween = Spin(_frontRightWheel);
}

void CarDriftBehaviour::ToggleTweens(bool start) {
    RotateBody(start);
    SpinRearWheels(start);
}

void CarDriftBehaviour::ToggleSmokeParticles(bool show) {
    if (auto* s = _rlSmokeParticle.Get()) s->SetActive(show);
    if (auto* s = _rrSmokeParticle.Get()) s->SetActive(show);
}

void CarDriftBehaviour::UpdateTweenSpeeds() {
    // An empty meter means normal speed and a full one double, so a charge of 0.5 plays the tweens
    // at 1.5 times their base rate.
    const float scale = 1.0f + _tapAmount;
    if (_rlTween) _rlTween.SetTimeScale(scale);
    if (_rrTween) _rrTween.SetTimeScale(scale);
    if (_bodySequence) _bodySequence.SetTimeScale(scale);
}

void CarDriftBehaviour::UpdateBodyRotation() {
    Platform::Transform* body = _body.Get();
    if (!body) return;
    const glm::quat target = Platform::QuaternionFromEuler(glm::vec3(0.0f, 0.0f, -MaxBodyRoll * _tapAmount));
    // The step is a share of the remaining angle. Capping it at 1 makes a long frame land on the
    // target instead of overshooting it.
    const float t = std::clamp(BodyFollowRate * Platform::Time::DeltaTime(), 0.0f, 1.0f);
    body->SetLocalRotation(glm::slerp(body->LocalRotation(), target, t));
}

void CarDriftBehaviour::UpdateAllWheelSpeeds(float newSpeed) {
    for (Platform::Tween* tween : {&_rlTween, &_rrTween, &_flTween, &_frTween})
        if (*tween) tween->SetTimeScale(newSpeed);
}

void CarDriftBehaviour::ChangeTapAmount(float change) {
    _tapAmount = std::clamp(_tapAmount + change, 0.0f, 1.0f);
    UpdateTweenSpeeds();
    UpdateBodyRotation();
    TapAmountChanged.Raise(_tapAmount);
}

void CarDriftBehaviour::Update() {
    _countdownInSeconds -= Platform::Time::DeltaTime();
    // A full meter launches before the countdown ends. The test comes ahead of this frame's drain,
    // which would otherwise pull a meter that had just reached 1 back below it.
    if ((_countdownInSeconds <= 0.0f || _tapAmount >= 1.0f) && !_launched) {
        _countdownInSeconds = std::numeric_limits<float>::max();
        RotateBody(false);
        SpinRearWheels(false);
        Launch();
    } else {
        // This branch keeps running after the launch, so the charge and the body roll sink back
        // during the drive.
        ChangeTapAmount(-DrainPerSecond * Platform::Time::DeltaTime());
        if (!_launched) CountdownChanged.Raise(std::max(_countdownInSeconds, 0.0f));
    }
}

void CarDriftBehaviour::Launch() {
    if (_launched) return;
    _launched = true;
    CountdownChanged.Raise(0.0f);
    Sound::SoundCues::Played.Raise(Sound::SoundCue::DriftScreech);
    UnsubscribeInput();
    if (auto* wind = _windParticle.Get()) wind->SetActive(true);
    if (auto* cam = _driftCam.Get()) cam->GetGameObject().SetActive(true);
    SpinAllWheels();
    // The charge counts as it stands at this moment: with a _launchSpeed of 10, a meter at 0.5
    // starts the car at 15 and a full one at 20. Later draining doesn't alter _speed.
    _speed = _launchSpeed * (1.0f + _tapAmount);
    _distance = 0.0f;
    StartRoutine(DriftMovement());
    StartRoutine(AfterDelay(0));
    StartRoutine(AfterDelay(1));
    StartRoutine(AfterDelay(2));
}

// Launch starts this once per job, and each copy waits the same delay on its own before the switch
// picks its one action.
Platform::Routine CarDriftBehaviour::AfterDelay(int what) {
    co_yield Platform::WaitForSeconds(AfterLaunchDelay);
    switch (what) {
    case 0: ToggleSmokeParticles(false); break;
    case 1: Views::Elements::TapMeterElement::Deactivate(); break;
    case 2:
        if (auto* car = _carBehaviour.Get()) car->ToggleExhaust(false);
        break;
    default: break;
    }
}

// Advances the car once per frame until its speed is used up. From a speed of 10 with a
// deceleration of 5 it rolls for about 2 seconds and covers roughly 10 units.
Platform::Routine CarDriftBehaviour::DriftMovement() {
    Platform::Transform& self = GetTransform();
    for (;;) {
        // The negated comparison also ends the drive if the speed is NaN, which a plain <= 0 test
        // would let through.
        if (!(_speed > 0.0f)) {
            Stopped.Raise(_currentPlatformMultiplier);
            SetEnabled(false);
            co_return;
        }
        const float dt = Platform::Time::DeltaTime();
        if (_speed < WindOffSpeed)
            if (auto* wind = _windParticle.Get()) wind->SetActive(false);
        _speed -= _decelerationSpeed * dt;
        // A car that would never brake comes to rest at the end of its path instead of forever.
        if (!(_decelerationSpeed > 0.0f)) {
            const auto* path = _path.Get();
            if (!path || _distance >= path->Length()) _speed = 0.0f;
        }
        if (auto* path = _path.Get()) {
            glm::vec3 euler = Platform::EulerFromQuaternion(path->GetRotationAtDistance(_distance, Platform::EndOfPathInstruction::Loop));
            // Dropping the roll keeps the car level where the path banks.
            euler.z = 0.0f;
            // A fresh half-second turn begins every frame, so the previous one must be killed or
            // they would pile up. The heading therefore trails the path smoothly instead of
            // snapping to it.
            Platform::DOKill(self);
            Platform::DORotateQuaternion(self, Platform::QuaternionFromEuler(euler), 0.5f);
        }
        _distance += _speed * dt;
        // Stop holds the car at the end point when it still has speed left there. Without a path
        // the distance grows but the car stays where it is.
        if (auto* path = _path.Get()) self.SetPosition(path->GetPointAtDistance(_distance, Platform::EndOfPathInstruction::Stop));
        UpdateAllWheelSpeeds(_speed / 3.0f);
        co_yield Platform::NextFrame();
    }
}

void CarDriftBehaviour::OnTriggerEnter(Platform::Collider& other) {
    // Platforms touched while the component is disabled don't count. Each later one overwrites the
    // multiplier, so the last one entered before the car rests decides what Stopped reports.
    if (!Enabled()) return;
    if (auto* part = other.GetGameObject().GetComponent<EndPlatformPart>()) _currentPlatformMultiplier = part->ScoreMultiplier;
}

} // namespace Game::Scripts::Behaviours
