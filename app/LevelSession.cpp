#include "LevelSession.h"

#include "Autoplayer.h"
#include "ContentLayers.h"
#include "GameRun.h"
#include "game/GameComponents.h"
#include "game/flow/InGameController.h"
#include "game/flow/LevelBehaviour.h"
#include "game/gameplay/CarBehaviour.h"
#include "game/gameplay/CarDriftBehaviour.h"
#include "game/gameplay/PhaseController.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Screen.h"
#include "platform/core/Time.h"
#include "platform/graphics/Rendering.h"
#include "platform/input/InputScriptPlayer.h"
#include "platform/motion/MotionComponents.h"
#include "platform/os/Preferences.h"

namespace Roofshot::App {

using Game::Scripts::Behaviours::LevelBehaviour;
using Game::Scripts::Controllers::InGameController;

LevelSession::LevelSession(Options options) : _options(std::move(options)) {
    Platform::Preferences::Use(nullptr); // a fresh in-memory store: player level 1
    Platform::EngineOptions engineOptions;
    engineOptions.virtualClock = true;
    engineOptions.seed = _options.seed;
    _engine = std::make_unique<Platform::Engine>(engineOptions);
    Platform::Screen::SetResolution(Platform::Screen::DefaultWidth, Platform::Screen::DefaultHeight);
    ConfigureContentLayers();
    Game::RegisterGameComponents();
    Platform::RegisterMotionComponents();
    Platform::RegisterRenderComponents();
    Platform::Resources::SetRoot(FindAssets(_options.assets));
    auto loaded = Platform::Resources::LoadSceneFile("Scenes/Main");
    if (!loaded) {
        _error = loaded.Error().ToString();
        return;
    }
    // The level list is narrowed before the first frame: the game controller loads in Start.
    bool found = false;
    for (Platform::GameObject* root : loaded.Value())
        if (auto* controller = root->GetComponent<InGameController>()) {
            controller->_levelList = {_options.level};
            found = true;
        }
    if (!found) {
        _error = "Scenes/Main has no InGameController";
        return;
    }
    _completedSubscription = LevelBehaviour::Completed.Subscribe([this](bool success, int multiplier) {
        if (!_outcome) _outcome = LevelOutcome{success, multiplier};
    });
    if (_options.autoplay) _autoplayer = Autoplayer::Install(_options.seed);
    if (!_options.script.empty()) Platform::InputScriptPlayer::Install(_options.script);
}

LevelSession::~LevelSession() {
    if (_completedSubscription) LevelBehaviour::Completed.Unsubscribe(_completedSubscription);
    _autoplayer.reset();
    _engine.reset();
    Platform::Preferences::Use(nullptr);
}

Game::Scripts::Controllers::PhaseController* LevelSession::Phase() const {
    auto* controller = InGameController::Instance();
    if (!controller) return nullptr;
    auto* level = controller->CurrentLevel.Get();
    return level ? level->GetComponent<Game::Scripts::Controllers::PhaseController>() : nullptr;
}

void LevelSession::Step() {
    _engine->Step(_options.frameTime);
    if (auto* phase = Phase()) {
        if (!_firstMove)
            if (auto* car = phase->Car.Get(); car && car->CurrentDistance() > 0.0f) _firstMove = _engine->FrameCount();
        if (!_launchSpeed)
            if (auto* drift = phase->CarDriftBehaviour.Get(); drift && drift->Launched())
                // Launch() brakes once at once: the speed it launched with is one braking step above.
                _launchSpeed = drift->DriftSpeed() + drift->_decelerationSpeed * _options.frameTime;
    }
}

std::optional<LevelOutcome> LevelSession::RunToEnd(double maxSeconds) {
    if (!_error.empty()) return std::nullopt;
    while (!_outcome && Platform::Time::GameTime() < maxSeconds && !_engine->QuitRequested()) Step();
    return _outcome;
}

int64_t LevelSession::Frames() const { return _engine->FrameCount(); }
double LevelSession::GameSeconds() const { return Platform::Time::GameTime(); }

} // namespace Roofshot::App
