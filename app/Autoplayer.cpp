#include "Autoplayer.h"

#include "game/flow/InGameController.h"
#include "game/flow/LevelBehaviour.h"
#include "game/gameplay/CarBehaviour.h"
#include "game/gameplay/CarDriftBehaviour.h"
#include "game/gameplay/EnemyManager.h"
#include "game/gameplay/PhaseController.h"
#include "game/gameplay/PlayerBehaviour.h"
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "game/gameplay/EnemyBehaviour.h"
#include "game/ui/GameOverPanel.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/Screen.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/ui/Button.h"
#include "platform/ui/RectTransform.h"

namespace Roofshot::App {

namespace {

using Game::Scripts::Controllers::Phase;
using Game::Scripts::Controllers::PhaseController;

// Presses land in the lower middle of the screen, where no HUD element sits.
glm::vec2 PressPoint() { return {Platform::Screen::width() * 0.5f, Platform::Screen::height() * 0.3f}; }

PhaseController* CurrentPhase() {
    auto* controller = Game::Scripts::Controllers::InGameController::Instance();
    if (!controller) return nullptr;
    auto* level = controller->CurrentLevel.Get();
    if (!level || !level->IsActiveAndEnabled()) return nullptr;
    return level->GetComponent<PhaseController>();
}

bool EnemiesStand(const Game::Scripts::Behaviours::PlayerBehaviour& player) {
    if (!player._targetEnemies) return false;
    for (const auto& enemy : *player._targetEnemies)
        if (enemy.Get()) return true;
    return false;
}

constexpr int DriftTapFrames = 2; // down two frames, up two frames: 15 taps a second at 60 fps

} // namespace

Autoplayer::Autoplayer(uint64_t seed) : _random(seed ^ 0x5eed'a070'91a7ull) {}

std::shared_ptr<Autoplayer> Autoplayer::Install(uint64_t seed) {
    auto player = std::make_shared<Autoplayer>(seed);
    Platform::System<Platform::InputSystem>().AddSource(player);
    return player;
}

void Autoplayer::Down() {
    if (_held) return;
    _position = PressPoint();
    Platform::Input::SimulateDown(_position);
    _held = true;
    _frames = 0;
    ++_presses;
}

void Autoplayer::Up() {
    if (!_held) return;
    Platform::Input::SimulateUp(_position);
    _held = false;
    _frames = 0;
}

Autoplayer::Mode Autoplayer::CurrentMode(bool& freshPressNeeded) const {
    freshPressNeeded = false;
    PhaseController* phase = CurrentPhase();
    if (!phase) return Mode::Idle;
    if (phase->GamePhase == Phase::Drifting) {
        auto* drift = phase->CarDriftBehaviour.Get();
        return drift && drift->Enabled() && !drift->Launched() ? Mode::Drift : Mode::Idle;
    }
    auto* player = phase->Player.Get();
    if (player && player->Hp() > 0 && player->InputSubscribed() && EnemiesStand(*player)) {
        // The shooter listens from the landing on: a press made before it was armed does not count.
        freshPressNeeded = phase->CurrentPlatform.Get() != _platform;
        return Mode::Shoot;
    }
    auto* car = phase->Car.Get();
    if (!car || !car->Enabled() || !car->DrivingEnabled() || car->IsCrashed()) return Mode::Idle;
    // After a fight the car waits for a new press: a finger still down from the fight does not drive.
    freshPressNeeded = _held && !car->IsPressed() && !car->IsTakeoff();
    return Mode::Drive;
}

void Autoplayer::Poll(double) {
    ++_frames;
    bool fresh = false;
    const Mode mode = CurrentMode(fresh);
    switch (mode) {
    case Mode::Idle:
        if (!PressPanelButton()) Up();
        break;
    case Mode::Drive:
        if (fresh) Up();
        else Down();
        break;
    case Mode::Drift:
        if (_frames >= DriftTapFrames) {
            if (_held) Up();
            else Down();
        }
        break;
    case Mode::Shoot: {
        if (fresh) {
            if (_held) {
                Up();
                break;
            }
            _platform = CurrentPhase()->CurrentPlatform.Get();
            _holdFor = std::uniform_int_distribution<int>(70, 150)(_random);
            _duckFor = 0;
            Down();
            break;
        }
        if (_duckFor > 0) {
            if (--_duckFor == 0) {
                _holdFor = std::uniform_int_distribution<int>(70, 150)(_random);
                Down();
            }
            break;
        }
        if (_held && --_holdFor <= 0) {
            // Duck behind the hatch for a moment, as a player does between bursts.
            _duckFor = std::uniform_int_distribution<int>(8, 20)(_random);
            ++_ducks;
            Up();
            break;
        }
        Down();
        Aim();
        break;
    }
    }
}

bool Autoplayer::PressPanelButton() {
    using Game::Scripts::Views::Panels::GameOverPanel;
    if (_held) {
        Up(); // the click: up on the same button a frame after the down
        return true;
    }
    auto* panel = Platform::Engine::Get().GetScene().FindObjectOfType<GameOverPanel>();
    if (!panel || !panel->CurrentParams() || panel->CurrentParams().get() == _pressedPanel) return false;
    auto* button = (panel->CurrentParams()->IsSuccess ? panel->_regularClaimButton : panel->_regularRetryButton).Get();
    if (!button || !button->GetGameObject().ActiveInHierarchy() || !button->IsInteractable()) return false;
    auto* rect = button->GetComponent<Platform::UI::RectTransform>();
    if (!rect) return false;
    // Only where a finger can reach: a button laid out off the screen cannot be tapped.
    const glm::vec2 at = rect->ScreenCenter();
    if (at.x < 0 || at.y < 0 || at.x > static_cast<float>(Platform::Screen::width()) ||
        at.y > static_cast<float>(Platform::Screen::height()))
        return false;
    _pressedPanel = panel->CurrentParams().get();
    _position = at;
    Platform::Input::SimulateDown(_position);
    _held = true;
    _frames = 0;
    ++_presses;
    return true;
}

void Autoplayer::Aim() {
    using Shooting = Game::Scripts::Behaviours::PlayerBehaviour::ShootingInputType;
    PhaseController* phase = CurrentPhase();
    auto* player = phase ? phase->Player.Get() : nullptr;
    if (!_held || _frames < 1 || !player || player->_inputType != Shooting::Drag || !player->_targetEnemies) return;
    // The gun's pivot is the character template's "GunPivot" (the gun keeps its own reference private).
    const Platform::Transform* pivot = player->GetTransform().Find("GunPivot");
    if (!pivot) return;
    Game::Scripts::Behaviours::EnemyBehaviour* target = nullptr;
    for (const auto& enemy : *player->_targetEnemies)
        if ((target = enemy.Get())) break;
    if (!target) return;

    // Yaw and pitch (down positive, as the pivot's x angle) of the gun and of the line to the
    // enemy's chest.
    const auto angles = [](glm::vec3 d) {
        d = glm::normalize(d);
        return glm::vec2(glm::degrees(std::atan2(d.x, d.z)), glm::degrees(-std::asin(std::clamp(d.y, -1.0f, 1.0f))));
    };
    const glm::vec2 now = angles(pivot->Forward());
    const glm::vec3 chest = target->GetTransform().Position() + glm::vec3(0, 1.0f, 0);
    const glm::vec2 want = angles(chest - pivot->Position());
    glm::vec2 error = want - now;
    error.x = std::remainder(error.x, 360.0f);
    // The gun turns by (move.y, -move.x) degrees times the frame time: a drag to the right turns it left.
    const float dt = Platform::Time::DeltaTime() > 0 ? Platform::Time::DeltaTime() : 1.0f / 60.0f;
    constexpr float Gain = 0.5f, MaxStep = 60.0f;
    glm::vec2 move(-error.x * Gain / dt, error.y * Gain / dt);
    move = glm::clamp(move, glm::vec2(-MaxStep), glm::vec2(MaxStep));
    if (glm::length(move) < 0.5f) return;
    const glm::vec2 size(static_cast<float>(Platform::Screen::width()), static_cast<float>(Platform::Screen::height()));
    const glm::vec2 next = _position + move;
    if (next.x < 1 || next.y < 1 || next.x > size.x - 1 || next.y > size.y - 1) {
        Up(); // out of room: lift and press again in the middle
        return;
    }
    _position = next;
    Platform::Input::SimulateMove(_position);
}

} // namespace Roofshot::App
