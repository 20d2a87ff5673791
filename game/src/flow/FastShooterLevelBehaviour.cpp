/*
 * Ends the level on whichever comes first: the player's death, the car's fall or its stop.
 * Configuration subscribes to these events and then plays the hold tutorial; each handler drops
 * the subscriptions before it calls Complete, so one result is reported. A death or a fall is a
 * defeat, a stop is a victory.
 */
#include "game/flow/FastShooterLevelBehaviour.h"

#include "game/gameplay/CarBehaviour.h"
#include "game/gameplay/CarDriftBehaviour.h"
#include "game/ui/TutorialController.h"
#include "platform/core/FieldCodec.h"

namespace Game::Scripts::Behaviours {

void FastShooterLevelBehaviour::DeclareFields(Platform::FieldList<FastShooterLevelBehaviour>& f) {
    f.Inherit<LevelBehaviour>();
    f.Add("_player", &FastShooterLevelBehaviour::_player);
}

void FastShooterLevelBehaviour::Configuration() {
    ApplySkybox();
    Subscribe();
    if (auto* tutorials = Controllers::TutorialController::Instance()) {
        tutorials->Play(Tutorials::TutorialType::TapAndHold, nullptr, "Hold to Play", 1.0f);
    }
}

void FastShooterLevelBehaviour::Subscribe() {
    if (_subscribed) return;
    _subscribed = true;
    // Remembered apart from _player, so Unsubscribe reaches the same object even if _player
    // changes meanwhile.
    _subscribedPlayer = _player;
    if (auto* player = _subscribedPlayer.Get()) player->Died.Subscribe(this, &FastShooterLevelBehaviour::OnPlayerDied);
    CarBehaviour::CarFallen.Subscribe(this, &FastShooterLevelBehaviour::OnCarFallen);
    CarDriftBehaviour::Stopped.Subscribe(this, &FastShooterLevelBehaviour::OnPlayerStopped);
}

// Runs again from OnDisable after an ending; _subscribedPlayer is null by then, so the player's
// step is skipped.
void FastShooterLevelBehaviour::Unsubscribe() {
    _subscribed = false;
    if (auto* player = _subscribedPlayer.Get()) player->Died.Unsubscribe(this, &FastShooterLevelBehaviour::OnPlayerDied);
    _subscribedPlayer = nullptr;
    CarBehaviour::CarFallen.Unsubscribe(this, &FastShooterLevelBehaviour::OnCarFallen);
    CarDriftBehaviour::Stopped.Unsubscribe(this, &FastShooterLevelBehaviour::OnPlayerStopped);
}

void FastShooterLevelBehaviour::OnDisable() { Unsubscribe(); }

void FastShooterLevelBehaviour::OnPlayerDied() {
    if (!_subscribed) return;
    Unsubscribe();
    Complete(false, 0, 0.0f, ShotReason);
}

void FastShooterLevelBehaviour::OnCarFallen() {
    if (!_subscribed) return;
    Unsubscribe();
    Complete(false, 1, 0.0f, FellReason);
}

// The multiplier goes on unchanged: a stop with 5 completes the level as a victory with 5.
void FastShooterLevelBehaviour::OnPlayerStopped(int multiplier) {
    if (!_subscribed) return;
    Unsubscribe();
    Complete(true, multiplier, 0.0f);
}

} // namespace Game::Scripts::Behaviours
