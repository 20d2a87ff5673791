/*
 * Turns game events into sound and keeps an engine hum in step with the car. Level results, taps
 * and button clicks are not played directly: their handlers raise a cue on SoundCues::Played,
 * which returns to OnCue, where the one-shot sounds start. Update reapplies the mute and volume
 * preferences, then adjusts the hum's voice from the car's speed. Awake must have found a mixer
 * and built the bank, since _ready gates all playback.
 */
#include "game/flow/SoundController.h"

#include <algorithm>

#include "game/flow/LevelBehaviour.h"
#include "game/gameplay/CarDriftBehaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/os/Preferences.h"
#include "platform/ui/Button.h"

namespace Game::Scripts::Controllers {

void SoundController::DeclareFields(Platform::FieldList<SoundController>& f) {
    f.Add("_humMinPitch", &SoundController::_humMinPitch);
    f.Add("_humMaxPitch", &SoundController::_humMaxPitch);
    f.Add("_humTopSpeed", &SoundController::_humTopSpeed);
}

using Platform::Audio::Audio;
using Sound::SoundCue;

namespace {

// Coins count up a step a frame; a tick each frame would buzz.
constexpr float CoinTickInterval = 0.07f;
// The hum while the car stands still and at full speed.
constexpr float HumIdleVolume = 0.35f;
constexpr float HumTopVolume = 0.8f;

} // namespace

void SoundController::Awake() {
    Platform::Audio::Mixer* mixer = Audio::Current();
    // Without a mixer _ready is not set, and cues, preferences and hum are then all skipped.
    if (!mixer) return;
    _bank = Sound::SoundBank::Build(*mixer);
    _ready = true;
}

void SoundController::OnEnable() {
    Sound::SoundCues::Played.Subscribe(this, &SoundController::OnCue);
    Behaviours::LevelBehaviour::Completed.Subscribe(this, &SoundController::OnLevelCompleted);
    Behaviours::CarDriftBehaviour::TapAmountChanged.Subscribe(this, &SoundController::OnTapAmountChanged);
    Platform::UI::Button::AnyClicked.Subscribe(this, &SoundController::OnButtonClicked);
}

void SoundController::OnDisable() {
    Sound::SoundCues::Played.Unsubscribe(this, &SoundController::OnCue);
    Behaviours::LevelBehaviour::Completed.Unsubscribe(this, &SoundController::OnLevelCompleted);
    Behaviours::CarDriftBehaviour::TapAmountChanged.Unsubscribe(this, &SoundController::OnTapAmountChanged);
    Platform::UI::Button::AnyClicked.Unsubscribe(this, &SoundController::OnButtonClicked);
    if (Platform::Audio::Mixer* mixer = Audio::Current()) mixer->Stop(_hum);
    _hum = 0;
}

void SoundController::OnCue(SoundCue cue) {
    Platform::Audio::Mixer* mixer = Audio::Current();
    if (!_ready || !mixer) return;
    if (cue == SoundCue::CoinTick) {
        const float now = Platform::Time::UnscaledTime();
        // The gap is measured from the last tick that played, not the last one asked for: after a
        // tick at 1.00 s, one at 1.05 s is dropped and one at 1.08 s plays. A negative
        // _lastCoinTick lets the tick through.
        if (_lastCoinTick >= 0 && now - _lastCoinTick < CoinTickInterval) return;
        _lastCoinTick = now;
    }
    mixer->Play(_bank.cues[static_cast<size_t>(cue)]);
}

void SoundController::OnLevelCompleted(bool success, int /*multiplier*/) {
    Sound::SoundCues::Played.Raise(success ? SoundCue::WinStinger : SoundCue::LoseStinger);
}

void SoundController::OnTapAmountChanged(float amount) {
    // The meter drains a little every frame; only a tap fills it.
    if (amount > _lastTapAmount + 0.001f) Sound::SoundCues::Played.Raise(SoundCue::TapTick);
    // Stored on the way down too, so a tap is measured against the drained level: after 0.50 falls
    // to 0.45, a rise to 0.48 still ticks.
    _lastTapAmount = amount;
}

void SoundController::OnButtonClicked() { Sound::SoundCues::Played.Raise(SoundCue::ButtonClick); }

void SoundController::Update() {
    if (!_ready || !Audio::Current()) return;
    ApplyPreferences();
    UpdateHum();
}

void SoundController::OnApplicationPause(bool paused) {
    _paused = paused;
    if (_ready && Audio::Current()) ApplyPreferences();
}

// Both callers check for a mixer first, because it is dereferenced here unchecked. A missing
// preference counts as sound on at full volume.
void SoundController::ApplyPreferences() {
    Platform::Audio::Mixer& mixer = *Audio::Current();
    mixer.SetMuted(_paused || !Platform::Preferences::GetBool(EnabledKey, true));
    mixer.SetMasterVolume(Platform::Preferences::GetFloat(VolumeKey, 1.0f));
}

void SoundController::UpdateHum() {
    Platform::Audio::Mixer& mixer = *Audio::Current();
    // Levels come and go with their car: look again while there is none (every half second).
    if (!_car && Platform::Time::FrameCount() % 30 == 0)
        _car = Platform::Engine::Get().GetScene().FindObjectOfType<Behaviours::CarBehaviour>();
    Behaviours::CarBehaviour* car = _car.Get();
    const bool running = car && car->GetGameObject().ActiveInHierarchy() && !car->IsCrashed() && !car->IsFallen();
    if (!running) {
        mixer.Stop(_hum);
        _hum = 0;
        return;
    }
    // After the drift's launch the car slides on the drift path at the drift's speed.
    const auto* drift = car->GetComponent<Behaviours::CarDriftBehaviour>();
    const float speed = drift && drift->Enabled() && drift->Launched() ? drift->DriftSpeed() : car->MoveSpeed();
    // At half of top speed t is 0.5 and the volume 0.35 + 0.45 * 0.5 = 0.575. A top speed of zero
    // or less gives the idle hum instead of a division by zero.
    const float t = _humTopSpeed > 0 ? std::clamp(speed / _humTopSpeed, 0.0f, 1.0f) : 0.0f;
    const float pitch = _humMinPitch + (_humMaxPitch - _humMinPitch) * t;
    const float volume = HumIdleVolume + (HumTopVolume - HumIdleVolume) * t;
    // Adjusts the running voice if it can; when SetVoice returns false, a new hum starts and its
    // handle is kept.
    if (!mixer.SetVoice(_hum, volume, pitch)) _hum = mixer.Play(_bank.engineHum, volume, pitch, true);
    _humPitch = pitch;
}

} // namespace Game::Scripts::Controllers
