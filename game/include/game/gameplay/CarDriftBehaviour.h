#pragma once
// The finale of a level: the car idles in a drift while a countdown runs and every tap charges a
// meter that drains by itself; then it is launched along the drift path with a speed that grows
// with the meter, brakes at a constant rate and reports the multiplier of the score platform it
// came to rest on.
#include <limits>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/StaticEvent.h"
#include "platform/graphics/VirtualCamera.h"
#include "platform/motion/PathCreator.h"
#include "platform/motion/Tween.h"

namespace Game::Scripts::Behaviours {

class CarBehaviour;

class CarDriftBehaviour : public Platform::Component {
public:
    static inline Platform::StaticEvent<float> TapAmountChanged;
    static inline Platform::StaticEvent<int> Stopped;
    // The seconds left before the launch, every frame while the meter charges; 0 at the launch.
    static inline Platform::StaticEvent<float> CountdownChanged;

    float _countdownInSeconds = 3.0f;
    float _launchSpeed = 30.0f;
    float _decelerationSpeed = 10.0f;
    float _wheelSpinSpeed = 2.0f; // turns per second
    Platform::Ref<Platform::PathCreator> _path;
    Platform::Ref<Platform::Transform> _rearLeftWheel, _rearRightWheel, _frontLeftWheel, _frontRightWheel;
    Platform::Ref<Platform::Transform> _body;
    Platform::Ref<Platform::GameObject> _windParticle;
    Platform::Ref<Platform::GameObject> _rlSmokeParticle, _rrSmokeParticle;
    Platform::Ref<Platform::VirtualCamera> _driftCam;

    static void DeclareFields(Platform::FieldList<CarDriftBehaviour>& f);

    // A tap adds TapCharge, the meter loses DrainPerSecond: four taps a second hold it level, so
    // an easy five a second never fills it in a 3 s countdown, a quick seven and a half or more
    // a second do (in about 2 s), and a full meter takes at least seven taps.
    static constexpr float TapCharge = 0.15f;
    static constexpr float DrainPerSecond = 0.6f;
    static constexpr float SwingYaw = 20.0f;
    static constexpr float SwingDuration = 3.5f;
    static constexpr float MaxBodyRoll = 5.0f;
    static constexpr float BodyFollowRate = 3.0f;
    static constexpr float WindOffSpeed = 5.0f;
    static constexpr float AfterLaunchDelay = 0.5f;

    void ChangeTapAmount(float change);
    void Launch();
    void RotateBody(bool rotate);
    void SpinRearWheels(bool spin);
    void SpinAllWheels();
    void ToggleTweens(bool start);
    void ToggleSmokeParticles(bool show);
    void UpdateTweenSpeeds();
    void UpdateBodyRotation();
    void UpdateAllWheelSpeeds(float newSpeed);
    void SubscribeInput();
    void UnsubscribeInput();
    void OnPressCanceled(glm::vec3 position);

    float TapAmount() const { return _tapAmount; }
    float Countdown() const { return _countdownInSeconds; }
    bool Launched() const { return _launched; }
    float DriftSpeed() const { return _speed; }
    float DriftDistance() const { return _distance; }
    int CurrentPlatformMultiplier() const { return _currentPlatformMultiplier; }

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void OnTriggerEnter(Platform::Collider& other) override;

private:
    Platform::Routine DriftMovement();
    Platform::Routine AfterDelay(int what);
    Platform::Tween Spin(const Platform::Ref<Platform::Transform>& wheel);
    static void KillTween(Platform::Tween& tween);

    Platform::Tween _rlTween, _rrTween, _frTween, _flTween;
    Platform::Ref<CarBehaviour> _carBehaviour;
    Platform::Sequence _bodySequence;
    float _tapAmount = 0.0f;
    int _currentPlatformMultiplier = 1;
    bool _launched = false;
    bool _subscribed = false;
    float _speed = 0.0f;
    float _distance = 0.0f;
};

} // namespace Game::Scripts::Behaviours
