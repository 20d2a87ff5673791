#include "game/flow/InGameController.h"

#include "foundation/CoroutineController.h"
#include "game/flow/PlayerData.h"
#include "platform/Application.h"
#include "platform/Engine.h"
#include "platform/EngineLog.h"
#include "platform/Random.h"

namespace Game::Scripts::Controllers {

using Behaviours::LevelBehaviour;

Platform::SceneAssetPtr InGameController::GetLevelToLoad(int playerLevel) {
    if (_levelList.empty()) {
        Platform::Application::ReportContentError("The level list of \"" + Name() + "\" is empty: there is no level to load.");
        return nullptr;
    }
    const int count = static_cast<int>(_levelList.size());
    const int index = ((playerLevel - 1) % count + count) % count;
    _currentLevelName = _levelList[static_cast<size_t>(index)];
    const std::string path = "Levels/Level_" + _currentLevelName;
    auto loaded = Platform::Resources::LoadTemplate<LevelBehaviour>(path);
    if (!loaded) {
        Platform::Application::ReportContentError("Level \"" + _currentLevelName + "\" (player level " +
                                                  std::to_string(playerLevel) + ") cannot be loaded: " +
                                                  loaded.Error().ToString());
        return nullptr;
    }
    return loaded.Value();
}

void InGameController::Initialize(std::function<void()> callback) {
    const int playerLevel = Models::PlayerData::Instance().PlayerLevel();
    auto level = GetLevelToLoad(playerLevel);
    if (!level) return; // reported; the program ends
    auto made = Platform::Resources::Instantiate<LevelBehaviour>(level);
    if (!made) {
        Platform::Application::ReportContentError("Level \"" + _currentLevelName + "\" cannot be built: " + made.Error().ToString());
        return;
    }
    CurrentLevel = made.Value();
    CurrentLevel->Initialize([this, callback = std::move(callback)] {
        StartGame();
        if (callback) callback();
    });
}

void InGameController::StartGame() {
    RegisterEvents();
    GameStarted.Raise();
}

void InGameController::RegisterEvents() { LevelBehaviour::Completed.Subscribe(this, &InGameController::OnLevelCompleted); }

void InGameController::UnRegisterEvents() { LevelBehaviour::Completed.Unsubscribe(this, &InGameController::OnLevelCompleted); }

void InGameController::OnLevelCompleted(bool isSuccess, int multiplier) { EndGame(isSuccess, multiplier); }

void InGameController::EndGame(bool success, int multiplier) {
    UnRegisterEvents();
    KavroCoroutine::EnumeratorExtensions::StartCoroutine(EndGameRoutine(success, multiplier), KavroCoroutine::Key(), false);
}

Platform::Routine InGameController::EndGameRoutine(bool success, int multiplier) {
    co_yield Platform::WaitForSeconds(1.0f);
    Platform::EngineLog::Info("GameoverPanel");
    const int r = Platform::Random::Range(100, 200);
    const int score = r * multiplier;
    (void)score; // shown by the game-over panel once it exists
    GameEnded.Raise(success);
}

void InGameController::Dispose() {
    if (LevelBehaviour* level = CurrentLevel.Get()) {
        level->Dispose();
        Platform::Destroy(&level->GetGameObject());
    }
    CurrentLevel.Reset();
}

} // namespace Game::Scripts::Controllers
