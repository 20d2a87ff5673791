/*
 * Runs one round of play, from picking the level to announcing the result. Initialize chooses a
 * template from the stored player level, builds it and hands it a callback that opens the in-game
 * panel, subscribes to the level's completion event and raises GameStarted. When the level
 * completes, the subscription is dropped and a coroutine waits a second, draws a score and shows
 * the game-over panel, whose callback raises GameEnded. CurrentLevel ties these steps together:
 * Initialize sets it, the end routine reads the failure reason from it, and Dispose destroys and
 * clears it.
 */
#include "game/flow/InGameController.h"

#include <cstdint>

#include "foundation/CoroutineController.h"
#include "foundation/KavLog.h"
#include "game/flow/GameContentTypes.h"
#include "game/flow/PlayerData.h"
#include "game/ui/GameOverPanel.h"
#include "game/ui/TutorialController.h"
#include "navigation/Nav.h"
#include "platform/core/Application.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/Random.h"
#include "platform/graphics/CameraBrain.h"

namespace Game::Scripts::Controllers {

void InGameController::DeclareFields(Platform::FieldList<InGameController>& f) {
    f.Add("_levelList", &InGameController::_levelList);
}

using Behaviours::LevelBehaviour;

Platform::SceneAssetPtr InGameController::GetLevelToLoad(int playerLevel) {
    // This check has to come before the modulo below, where a count of zero would divide by zero.
    if (_levelList.empty()) {
        Platform::Application::ReportContentError("The level list of \"" + Name() + "\" is empty: there is no level to load.");
        return nullptr;
    }
    // 64-bit: a stored level at the bottom of the int range must not overflow on the way.
    const int64_t count = static_cast<int64_t>(_levelList.size());
    // Levels repeat once the list is used up, and the second modulo keeps the index non-negative.
    // With three levels, player level 1 gives 0, level 4 gives 3 % 3 = 0, and level 0 gives (-1 +
    // 3) % 3 = 2.
    const int64_t index = ((int64_t{playerLevel} - 1) % count + count) % count;
    // Stored before the load so that error messages here and in Initialize can name the level.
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
    _playedPlayerLevel = playerLevel;
    // The level is built behind the curtain: its cameras start on their shots, not on a sweep
    // from where the last level ended.
    if (auto* brain = Platform::FindSystem<Platform::CameraBrain>()) brain->Cut();
    // The panel changes before GameStarted is raised, so its listeners find the in-game panel
    // already requested; the caller's callback comes last.
    CurrentLevel->Initialize([this, callback = std::move(callback)] {
        if (auto* panels = KavroNavigation::Nav::Panel()) panels->ChangePanel(std::string(Models::GameContentTypes::InGamePanel));
        StartGame();
        if (callback) callback();
    });
}

void InGameController::StartGame() {
    RegisterEvents();
    GameStarted.Raise();
}

void InGameController::RegisterEvents() {
    _playing = true;
    LevelBehaviour::Completed.Subscribe(this, &InGameController::OnLevelCompleted);
}

void InGameController::UnRegisterEvents() {
    _playing = false;
    LevelBehaviour::Completed.Unsubscribe(this, &InGameController::OnLevelCompleted);
}

void InGameController::OnLevelCompleted(bool isSuccess, int multiplier) {
    EndGame(isSuccess, multiplier);
    if (auto* tutorials = TutorialController::Instance()) tutorials->StopActiveTutorial();
}

void InGameController::EndGame(bool success, int multiplier) {
    // Unsubscribing first means a second completion during the one-second wait cannot start
    // another end routine.
    UnRegisterEvents();
    KavroCoroutine::EnumeratorExtensions::StartCoroutine(EndGameRoutine(success, multiplier), KavroCoroutine::Key(), false);
}

Platform::Routine InGameController::EndGameRoutine(bool success, int multiplier) {
    co_yield Platform::WaitForSeconds(1.0f);
    KavroLog::KavLog("InGameController", KavroLog::DebugLevels::Info).Info("GameoverPanel"); // with --debug-log only
    const int r = Platform::Random::Range(100, 200);
    // Multiplied unsigned so that an absurd multiplier wraps instead of overflowing.
    const int score = static_cast<int>(static_cast<uint32_t>(r) * static_cast<uint32_t>(multiplier));
    auto* panels = KavroNavigation::Nav::Panel();
    if (!panels || !panels->GetPanelView(std::string(Models::GameContentTypes::GameOverPanel))) {
        // Without a game-over panel nobody would ever end the game: end it at once.
        Platform::EngineLog::Error("There is no game-over panel in the scene; the game ends without its reward.");
        GameEnded.Raise(success);
        co_return;
    }
    // Read only after the wait, so the level may be gone by then; the panel gets an empty reason
    // in that case.
    const LevelBehaviour* level = CurrentLevel.Get();
    panels->ChangePanel(std::make_shared<Views::Panels::GameOverPanelParams>(
        success, score, [success] { GameEnded.Raise(success); }, multiplier, level ? level->FailureReason() : std::string()));
}

void InGameController::Dispose() {
    // The level's own cleanup runs while its object still exists; a second Dispose finds
    // CurrentLevel empty and does nothing.
    if (LevelBehaviour* level = CurrentLevel.Get()) {
        level->Dispose();
        Platform::Destroy(&level->GetGameObject());
    }
    CurrentLevel.Reset();
}

} // namespace Game::Scripts::Controllers
