/*
 * Boots the main scene on a virtual clock, limits its controller to one level and steps it frame
 * by frame. The constructor does the setup and leaves a message in the error string if it fails.
 * Each step then advances the engine and records the first movement and the launch speed, while
 * the outcome arrives through the level's completion event during a step.
 */
#include "LevelSession.h"

#include "Autoplayer.h"
#include "Boot.h"
#include "game/flow/InGameController.h"
#include "game/flow/LevelBehaviour.h"
#include "game/gameplay/CarBehaviour.h"
#include "game/gameplay/CarDriftBehaviour.h"
#include "game/gameplay/PhaseController.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"

namespace Roofshot::App {

using Game::Scripts::Behaviours::LevelBehaviour;
using Game::Scripts::Controllers::InGameController;

LevelSession::LevelSession(Options options) : _options(std::move(options)) {
    BootOptions boot; // no data directory: the run's preferences are a fresh in-memory store (player level 1)
    boot.engine.virtualClock = true;
    boot.engine.seed = _options.seed;
    boot.assets = _options.assets;
    boot.autoplay = _options.autoplay;
    boot.script = _options.script;
    Booted booted = Boot(std::move(boot));
    _engine = std::move(booted.engine);
    _autoplayer = std::move(booted.autoplayer);
    if (!booted.error.empty()) {
        _error = std::move(booted.error);
        return;
    }
    // The level list is narrowed before the first frame: the game controller loads in Start.
    bool found = false;
    for (Platform::GameObject* root : booted.sceneRoots)
        if (auto* controller = root->GetComponent<InGameController>()) {
            controller->_levelList = {_options.level};
            found = true;
        }
    if (!found) {
        _error = "Scenes/Main has no InGameController";
        return;
    }
    _completedSubscription = LevelBehaviour::Completed.Subscribe([this](bool success, int multiplier) {
        // Only the first completion counts; later ones leave the outcome as it is.
        if (!_outcome) _outcome = LevelOutcome{success, multiplier};
    });
}

// The event's callback holds this object's pointer, so it is removed before anything is torn down.
// An id of 0 means the constructor returned before subscribing.
LevelSession::~LevelSession() {
    if (_completedSubscription) LevelBehaviour::Completed.Unsubscribe(_completedSubscription);
    _autoplayer.reset();
    _engine.reset();
}

// Null until the controller exists and has a current level, so callers must test it each time.
Game::Scripts::Controllers::PhaseController* LevelSession::Phase() const {
    auto* controller = InGameController::Instance();
    if (!controller) return nullptr;
    auto* level = controller->CurrentLevel.Get();
    return level ? level->GetComponent<Game::Scripts::Controllers::PhaseController>() : nullptr;
}

// Needs a session whose Error() is empty. Both measurements are taken after the engine's frame and
// kept once set.
void LevelSession::Step() {
    _engine->Step(_options.frameTime);
    if (auto* phase = Phase()) {
        if (!_firstMove)
            if (auto* car = phase->Car.Get(); car && car->CurrentDistance() > 0.0f) _firstMove = _engine->FrameCount();
        // For example, a drift speed of 19.8 with a deceleration of 12 at 1/60 s a frame gives
        // 19.8 + 0.2 = 20.
        if (!_launchSpeed)
            if (auto* drift = phase->CarDriftBehaviour.Get(); drift && drift->Launched())
                // Launch() brakes once at once: the speed it launched with is one braking step above.
                _launchSpeed = drift->DriftSpeed() + drift->_decelerationSpeed * _options.frameTime;
    }
}

std::optional<LevelOutcome> LevelSession::RunToEnd(double maxSeconds) {
    // The limit below is compared with the game clock, not with time since this call: after
    // RunToEnd(10) ran out, RunToEnd(15) plays about five seconds more.
    if (!_error.empty()) return std::nullopt;
    while (!_outcome && Platform::Time::GameTime() < maxSeconds && !_engine->QuitRequested()) Step();
    return _outcome;
}

int64_t LevelSession::Frames() const { return _engine->FrameCount(); }
double LevelSession::GameSeconds() const { return Platform::Time::GameTime(); }

} // namespace Roofshot::App
