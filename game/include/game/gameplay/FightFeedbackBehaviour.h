#pragma once
// How a fight feels, on the level object beside the phase controller and the enemy manager: a
// light shake of the shooter camera and a short pulse of the phone's motor when the player is
// hit, a shorter pulse on every kill, and a moment of slow motion on the last kill of a
// platform. The shake only moves the drawn view (the noise channel of the shooter camera, driven
// by game time); the slow motion is the game's time scale, held for a span of game time, so a
// run stays the same for its seed and input. The motor runs only while the player's Vibration
// switch is on.
#include <cstdint>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"

namespace Game::Scripts::Behaviours {

class EnemyBehaviour;
class PlayerBehaviour;

class FightFeedbackBehaviour : public Platform::Component {
public:
    float _hitShake = 0.5f;          // shooter camera noise gain right after a hit
    float _hitShakeFrequency = 2.5f; // its frequency gain (a hit shakes faster than a landing)
    float _shakeDecay = 2.5f;        // gain lost per second
    float _slowMotionScale = 0.3f;
    float _slowMotionTime = 0.2f;    // seconds of game time
    int32_t _hitVibration = 40;      // milliseconds
    int32_t _killVibration = 25;

    static void DeclareFields(Platform::FieldList<FightFeedbackBehaviour>& f);

    bool InSlowMotion() const { return _slowMotion; }
    float Shake() const { return _shake; }

    void OnPlayerDamaged(int32_t damage);
    void OnEnemyKilled(EnemyBehaviour* enemy);
    void OnPlatformCleared();

protected:
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    void Subscribe(bool on);
    void SetShake(float gain);
    void EndSlowMotion();
    static void Vibrate(int32_t milliseconds);

    Platform::Ref<PlayerBehaviour> _player;
    bool _subscribed = false;
    float _shake = 0.0f;
    bool _slowMotion = false;
    float _slowMotionLeft = 0.0f;
    float _scaleBefore = 1.0f;
    int64_t _slowMotionFrame = -1; // the frame it began in: counting starts with the next one
};

} // namespace Game::Scripts::Behaviours
