#pragma once
// Plays the game's sounds: the cues gameplay raises, the win and lose stingers at a level's end,
// the tap meter's ticks, and the engine's hum, whose pitch and loudness follow the car's speed.
// The sound switch and volume are the preferences "SoundEnabled" (default on) and "SoundVolume"
// (0..1, default 1), read every frame so that a change is heard at once. Without a mixer in use
// (tests, silent headless runs) it does nothing.
#include "game/flow/SoundBank.h"
#include "game/gameplay/CarBehaviour.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"

namespace Game::Scripts::Controllers {

class SoundController : public Platform::Component {
public:
    static constexpr const char* EnabledKey = "SoundEnabled";
    static constexpr const char* VolumeKey = "SoundVolume";

    static void DeclareFields(Platform::FieldList<SoundController>& f);

    // The engine hum's pitch in the last frame; 0 while it is silent.
    float HumPitch() const { return _hum != 0 ? _humPitch : 0.0f; }

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    // A game in the background is silent (its frames may still run).
    void OnApplicationPause(bool paused) override;

private:
    void OnCue(Sound::SoundCue cue);
    void OnLevelCompleted(bool success, int multiplier);
    void OnTapAmountChanged(float amount);
    void OnButtonClicked();
    void ApplyPreferences();
    void UpdateHum();

    float _humMinPitch = 0.6f;
    float _humMaxPitch = 1.8f;
    float _humTopSpeed = 25.0f;

    bool _ready = false;
    bool _paused = false;
    Sound::SoundBank _bank;
    Platform::Audio::VoiceId _hum = 0;
    float _humPitch = 0.0f;
    Platform::Ref<Behaviours::CarBehaviour> _car;
    float _lastTapAmount = 0.0f;
    float _lastCoinTick = -1.0f;
};

} // namespace Game::Scripts::Controllers
