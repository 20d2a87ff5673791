#pragma once
// Boots the game and runs the endless level cycle: fade in, load the level for the player's
// level number, play it, and after each game over advance (on victory) and load the next one.
#include <functional>

#include "foundation/SingletonBehaviour.h"
#include "platform/core/StaticEvent.h"

namespace Game::Scripts::Controllers {

class GameController : public KavroUtils::SingletonBehaviour<GameController> {
public:
    static inline Platform::StaticEvent<> InsufficientFundOccured;
    static inline Platform::StaticEvent<bool> Initialized;

    bool IsInitialized() const { return _isInitialized; }
    // Raises Initialized only when the value changes.
    void SetIsInitialized(bool value);
    // Runs the action now when initialised, otherwise once Initialized(true) is raised.
    void DoAfterInitialized(std::function<void()> action);
    void InsufficientFunds();

    void InitializeGame();
    void LoadMiniGame();
    void OnGameStarted();
    void OnGameEnded(bool success);
    // The developer options changed the player level: the level in play gives way, behind the
    // curtain, to the one of the new number. Nothing while no level is in play (it is loading, or
    // it has ended: the next load reads the number anyway) or when the number is the one in play.
    void PlayChosenLevel();

    // Stores every changed stat now, from outside the frame loop (the browser page, when it is
    // hidden or left); does nothing before the stats are set up. Never throws.
    static void SaveChangedStats();

protected:
    void OnAwake() override;
    void Start() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;

private:
    // Disposes of the finished level, closes its panel and loads the next one.
    void NextGame();
    bool _isInitialized = false;
    bool _booted = false;
    std::function<void()> _onTransitionActive;
    std::function<void()> _onLevelReady;
};

} // namespace Game::Scripts::Controllers
