#pragma once
// The level component of levels played with the car, the drift launch and the on-foot shooter.
// The first of its three outcomes ends the level; the others are ignored.
#include "game/flow/LevelBehaviour.h"
#include "game/gameplay/PlayerBehaviour.h"

namespace Game::Scripts::Behaviours {

class FastShooterLevelBehaviour : public LevelBehaviour {
public:
    // Why a level is lost, as the game-over panel says it.
    static constexpr const char* ShotReason = "You were shot";
    static constexpr const char* FellReason = "You fell";

    Platform::Ref<PlayerBehaviour> _player;

    static void DeclareFields(Platform::FieldList<FastShooterLevelBehaviour>& f);

    void Configuration() override;
    void Subscribe();
    void Unsubscribe();
    bool IsSubscribed() const { return _subscribed; }

    void OnPlayerDied();
    void OnCarFallen();
    void OnPlayerStopped(int multiplier);

protected:
    void OnDisable() override;

private:
    bool _subscribed = false;
    Platform::Ref<PlayerBehaviour> _subscribedPlayer; // whose Died we listen to
};

} // namespace Game::Scripts::Behaviours
