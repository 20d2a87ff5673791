#include "game/flow/GameController.h"

#include <exception>
#include <memory>
#include <string>

#include "game/flow/CrossfadeBehaviour.h"
#include "game/flow/InGameController.h"
#include "game/flow/PlayerData.h"
#include "game/flow/GameContentTypes.h"
#include "game/ui/TutorialController.h"
#include "navigation/Nav.h"
#include "platform/core/EngineLog.h"
#include "platform/input/Input.h"
#include "platform/os/Preferences.h"
#include "service_client/KavGm.h"
#include "service_client/KavGmControllerBase.h"
#include "service_client/KavGmPlayerProgress.h"
#include "service_client/KavFacebookController.h"
#include "stats/PlayerStats.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
// The page calls this when it is hidden or left, before it copies the data files to IndexedDB:
// a hidden page runs no more frames, so nothing else would store what changed since the last save.
extern "C" EMSCRIPTEN_KEEPALIVE void roofshot_save() { Game::Scripts::Controllers::GameController::SaveChangedStats(); }
// Tells the page whether a level is being played (it keeps the screen on while one is).
EM_JS(void, BrowserLevelPlaying, (int playing), {
    if (Module.onLevelPlaying) Module.onLevelPlaying(playing);
});
#endif

namespace Game::Scripts::Controllers {

using Behaviours::Transitions::CrossfadeBehaviour;
using Models::PlayerData;

void GameController::OnAwake() {
    if (_booted) return;
    _booted = true;
    Plugins::TovStats::PlayerStats::Initialize(PlayerData::Stats());
    Platform::Input::SetMultiTouchEnabled(false);
}

void GameController::Start() {
    // Opened here rather than at wake-up: by now every object of the scene has woken up, so the
    // panel manager knows its views whatever the order of the scene file.
    if (auto* panels = KavroNavigation::Nav::Panel()) panels->Open(std::string(Models::GameContentTypes::LoadingPanel));
    // The first level loads once the service client is usable: initialised by the tracker, or
    // running on its stored (or default) remote settings.
    KavroGM::KavGmControllerBase::DoAfterInitialized([self = Platform::Ref<GameController>(this)] {
        if (GameController* controller = self.Get(); controller && !controller->_isInitialized) controller->InitializeGame();
    });
}

void GameController::SetIsInitialized(bool value) {
    if (_isInitialized == value) return;
    _isInitialized = value;
    Initialized.Raise(value);
}

void GameController::DoAfterInitialized(std::function<void()> action) {
    if (_isInitialized) {
        if (action) action();
        return;
    }
    auto id = std::make_shared<Platform::SubscriptionId>(0);
    *id = Initialized.Subscribe([this, id, action = std::move(action)](bool) {
        if (!_isInitialized) return; // a raise while still false keeps waiting
        if (action) action();
        Initialized.Unsubscribe(*id);
    });
}

void GameController::InsufficientFunds() { InsufficientFundOccured.Raise(); }

void GameController::InitializeGame() {
    SetIsInitialized(true);
    LoadMiniGame();
}

void GameController::LoadMiniGame() {
    if (!_onTransitionActive) {
        _onLevelReady = [] {
            if (CrossfadeBehaviour* curtain = CrossfadeBehaviour::Instance()) curtain->EndTransition(nullptr);
        };
        _onTransitionActive = [this] {
            if (InGameController* controller = InGameController::Instance()) controller->Initialize(_onLevelReady);
        };
    }
    if (CrossfadeBehaviour* curtain = CrossfadeBehaviour::Instance()) {
        curtain->BeginTransition(_onTransitionActive);
    } else {
        Platform::EngineLog::Error("There is no crossfade curtain in the scene; the level loads without a fade.");
        _onTransitionActive();
    }
    InGameController::GameStarted.Subscribe(this, &GameController::OnGameStarted);
    InGameController::GameEnded.Subscribe(this, &GameController::OnGameEnded);
}

void GameController::OnGameStarted() {
    InGameController::GameStarted.Unsubscribe(this, &GameController::OnGameStarted);
#ifdef __EMSCRIPTEN__
    BrowserLevelPlaying(1);
#endif
    // No service client in the scene (a bare test scene): nothing is measured.
    if (auto* progress = KavroGM::KavGm::PlayerProgress()) progress->StartProgress();
}

void GameController::OnGameEnded(bool success) {
    InGameController::GameEnded.Unsubscribe(this, &GameController::OnGameEnded);
#ifdef __EMSCRIPTEN__
    BrowserLevelPlaying(0);
#endif
    PlayerData& data = PlayerData::Instance();
    {
        // The end of a game is stored at once and as one commit: the progress level that the
        // tracker's funnel counts by and the player's level (with whatever else changed) can
        // never be found apart after a kill, nor lost to one before the next periodic save.
        Platform::Preferences::Transaction gameEnd;
        if (auto* progress = KavroGM::KavGm::PlayerProgress()) progress->StopProgress(success ? 1 : 0);
        if (!data.FirstLevelCompleted()) {
            KavroFacebook::KavFacebookController::ReportFirstLevelCompleted();
            data.SetFirstLevelCompleted(true);
        }
        if (success) data.AdvancePlayerLevel();
        Plugins::TovStats::PlayerStats::SaveDirtyStats();
    }
    // The curtain comes down over the finished level before it goes, so no frame shows the empty
    // scene between the old level and the new one; the rest follows in the same order.
    if (CrossfadeBehaviour* curtain = CrossfadeBehaviour::Instance()) {
        curtain->BeginTransition([this] { NextGame(); });
    } else {
        NextGame();
    }
}

void GameController::PlayChosenLevel() {
    InGameController* controller = InGameController::Instance();
    if (!controller || !controller->IsPlaying()) return;
    if (controller->PlayedPlayerLevel() == PlayerData::Instance().PlayerLevel()) return;
    // The game in play is left: it neither ends nor pays, and its progress step stays open.
    controller->UnRegisterEvents();
    InGameController::GameEnded.Unsubscribe(this, &GameController::OnGameEnded);
    if (auto* tutorials = TutorialController::Instance(); tutorials && tutorials->ActiveTutorial()) tutorials->StopActiveTutorial();
    if (CrossfadeBehaviour* curtain = CrossfadeBehaviour::Instance()) {
        curtain->BeginTransition([this] { NextGame(); });
    } else {
        NextGame();
    }
}

void GameController::NextGame() {
    if (InGameController* controller = InGameController::Instance()) controller->Dispose();
    if (auto* panels = KavroNavigation::Nav::Panel()) panels->Close();
    LoadMiniGame();
}

void GameController::OnApplicationPause(bool paused) {
    if (paused) Plugins::TovStats::PlayerStats::SaveDirtyStats();
}

void GameController::OnApplicationQuit() { Plugins::TovStats::PlayerStats::SaveDirtyStats(); }

void GameController::SaveChangedStats() {
    if (!Plugins::TovStats::PlayerStats::Stats()) return; // not booted (or already gone): nothing to store
    try {
        Plugins::TovStats::PlayerStats::SaveDirtyStats();
    } catch (const std::exception& e) {
        Platform::EngineLog::Error(std::string("could not save the changed stats: ") + e.what());
    } catch (...) {
        Platform::EngineLog::Error("could not save the changed stats");
    }
}

} // namespace Game::Scripts::Controllers
