/*
 * Adds camera shake, vibration and slow motion to a fight by listening to the player and the enemy
 * manager. A hit on the player shakes the shooter camera and vibrates, a kill vibrates, and
 * clearing a platform slows time for a while. Update fades the shake and counts down the slow
 * motion. The time scale is global, so the value from before is stored and put back when the
 * effect ends or the component is destroyed.
 */
#include "game/gameplay/FightFeedbackBehaviour.h"

#include <algorithm>
#include <string>

#include "foundation/KavLog.h"
#include "game/flow/PlayerData.h"
#include "game/flow/StatKeys.h"
#include "game/gameplay/EnemyManager.h"
#include "game/gameplay/PhaseController.h"
#include "game/gameplay/PlayerBehaviour.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/Time.h"
#include "platform/graphics/VirtualCamera.h"
#include "platform/os/Haptics.h"
#include "stats/PlayerStats.h"

namespace Game::Scripts::Behaviours {

void FightFeedbackBehaviour::DeclareFields(Platform::FieldList<FightFeedbackBehaviour>& f) {
    f.Add("_hitShake", &FightFeedbackBehaviour::_hitShake);
    f.Add("_hitShakeFrequency", &FightFeedbackBehaviour::_hitShakeFrequency);
    f.Add("_shakeDecay", &FightFeedbackBehaviour::_shakeDecay);
    f.Add("_slowMotionScale", &FightFeedbackBehaviour::_slowMotionScale);
    f.Add("_slowMotionTime", &FightFeedbackBehaviour::_slowMotionTime);
    f.Add("_hitVibration", &FightFeedbackBehaviour::_hitVibration);
    f.Add("_killVibration", &FightFeedbackBehaviour::_killVibration);
}

namespace {
Platform::VirtualCamera* ShooterCamera(const Platform::Component& self) {
    auto* phase = self.GetComponent<Controllers::PhaseController>();
    // Without a phase controller there is no camera to shake, and SetShake then just keeps its
    // number.
    return phase ? phase->_shooterCam.Get() : nullptr;
}
} // namespace

void FightFeedbackBehaviour::Start() { Subscribe(true); }

void FightFeedbackBehaviour::OnDestroy() {
    Subscribe(false);
    EndSlowMotion();
    SetShake(0.0f);
}

void FightFeedbackBehaviour::Subscribe(bool on) {
    // Asking for the current state does nothing, so handlers are neither added twice nor removed
    // without having been added.
    if (on == _subscribed) return;
    _subscribed = on;
    auto* manager = GetComponent<Managers::EnemyManager>();
    if (on) {
        // The player is remembered here so that unsubscribing reaches the same object that was
        // subscribed to.
        if (auto* phase = GetComponent<Controllers::PhaseController>()) _player = phase->Player;
        if (auto* player = _player.Get()) player->Damaged.Subscribe(this, &FightFeedbackBehaviour::OnPlayerDamaged);
        if (manager) {
            manager->EnemyKilled.Subscribe(this, &FightFeedbackBehaviour::OnEnemyKilled);
            manager->CurrentEnemiesCleared.Subscribe(this, &FightFeedbackBehaviour::OnPlatformCleared);
        }
        return;
    }
    if (auto* player = _player.Get()) player->Damaged.Unsubscribe(this, &FightFeedbackBehaviour::OnPlayerDamaged);
    if (manager) {
        manager->EnemyKilled.Unsubscribe(this, &FightFeedbackBehaviour::OnEnemyKilled);
        manager->CurrentEnemiesCleared.Unsubscribe(this, &FightFeedbackBehaviour::OnPlatformCleared);
    }
}

void FightFeedbackBehaviour::OnPlayerDamaged(int32_t) {
    // Taking the larger value means quick hits renew the shake instead of stacking it. With a
    // _hitShake of 2 and a decay of 4 per second, one hit fades out in half a second.
    SetShake(std::max(_shake, _hitShake));
    Vibrate(_hitVibration);
}

void FightFeedbackBehaviour::OnEnemyKilled(EnemyBehaviour*) { Vibrate(_killVibration); }

void FightFeedbackBehaviour::OnPlatformCleared() {
    if (!(_slowMotionTime > 0.0f) || !(_slowMotionScale > 0.0f)) return;
    // If slow motion is already running, the current scale is the slowed one, and saving it would
    // leave the game slow for good. A repeated clear therefore just restarts the timer.
    if (!_slowMotion) _scaleBefore = Platform::Time::TimeScale();
    _slowMotion = true;
    _slowMotionLeft = _slowMotionTime;
    // The frame number is noted so that Update doesn't charge this frame's time against the
    // effect.
    _slowMotionFrame = Platform::Time::FrameCount();
    Platform::Time::SetTimeScale(_slowMotionScale);
}

void FightFeedbackBehaviour::EndSlowMotion() {
    if (!_slowMotion) return;
    _slowMotion = false;
    _slowMotionLeft = 0.0f;
    Platform::Time::SetTimeScale(_scaleBefore);
}

void FightFeedbackBehaviour::SetShake(float gain) {
    _shake = std::max(0.0f, gain);
    if (auto* cam = ShooterCamera(*this)) {
        cam->noise.amplitudeGain = _shake;
        // The frequency is left alone once the shake has faded, since a zero amplitude already
        // stills the camera.
        if (_shake > 0.0f) cam->noise.frequencyGain = _hitShakeFrequency;
    }
}

void FightFeedbackBehaviour::Update() {
    const float dt = Platform::Time::DeltaTime();

    if (_shake > 0.0f) SetShake(_shake - _shakeDecay * dt);
    // The frame the last kill landed in was already measured at full speed.
    if (_slowMotion && Platform::Time::FrameCount() != _slowMotionFrame) {
        _slowMotionLeft -= dt;
        // The small tolerance ends the effect when float rounding leaves a tiny remainder, which
        // would otherwise cost one more slow frame.
        if (_slowMotionLeft <= 1e-6f) EndSlowMotion();
    }
}

void FightFeedbackBehaviour::Vibrate(int32_t milliseconds) {
    using Models::PlayerData;
    // A duration of zero or less turns that vibration off, so either effect can be disabled
    // through its field.
    if (milliseconds <= 0) return;
    // A vibration setting that has not been stored counts as off, and the player's own choice is
    // consulted after that.
    if (!Plugins::TovStats::PlayerStats::HasStat(Models::StatKeys::Vibration)) return;
    if (!PlayerData::Instance().Vibration()) return;
    KavroLog::KavLog("FightFeedback", KavroLog::DebugLevels::Debug).Debug("vibrate " + std::to_string(milliseconds) + " ms");
    Platform::Haptics::Vibrate(milliseconds);
}

} // namespace Game::Scripts::Behaviours
