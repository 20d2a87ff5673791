#pragma once
// Owns the level that is being played: instantiates it from the level list, starts it, listens
// for its completion and tears it down again.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/SingletonBehaviour.h"
#include "game/flow/LevelBehaviour.h"
#include "platform/content/Resources.h"
#include "platform/core/Fields.h"
#include "platform/core/Routine.h"
#include "platform/core/StaticEvent.h"

namespace Game::Scripts::Controllers {

class InGameController : public KavroUtils::SingletonBehaviour<InGameController> {
public:
    static inline Platform::StaticEvent<> GameStarted;
    static inline Platform::StaticEvent<bool /*success*/> GameEnded;

    std::vector<std::string> _levelList;
    const std::vector<std::string>& Levels() const { return _levelList; }

    static void DeclareFields(Platform::FieldList<InGameController>& f);
    Platform::Ref<Behaviours::LevelBehaviour> CurrentLevel;

    void Initialize(std::function<void()> callback);
    void StartGame();
    void EndGame(bool success, int multiplier);
    void OnLevelCompleted(bool isSuccess, int multiplier);
    void Dispose();
    void RegisterEvents();
    void UnRegisterEvents();
    // The level template for a 1-based player level: the list repeats in a fixed cycle.
    // Empty (and a content error reported) when the list is empty or the name does not resolve.
    Platform::SceneAssetPtr GetLevelToLoad(int playerLevel);
    Platform::Routine EndGameRoutine(bool success, int multiplier);

    // The name GetLevelToLoad picked last (for reports).
    const std::string& CurrentLevelName() const { return _currentLevelName; }
    // A level has started and has not completed yet.
    bool IsPlaying() const { return _playing; }
    // The player level the current level was loaded for.
    int PlayedPlayerLevel() const { return _playedPlayerLevel; }

private:
    std::string _currentLevelName;
    bool _playing = false;
    int _playedPlayerLevel = 0;
};

} // namespace Game::Scripts::Controllers
