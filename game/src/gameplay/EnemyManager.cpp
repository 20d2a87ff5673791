/*
 * Tracks which enemies the player is fighting on the current platform. GetCurrentEnemies picks
 * those standing inside the platform's bounds, activates them and listens for their deaths.
 * OnEnemyDied takes each one out of the lists and reports the kill, then reports the platform as
 * cleared once none are left.
 */
#include "game/gameplay/EnemyManager.h"

#include <algorithm>

#include "game/gameplay/PhaseController.h"
#include "game/gameplay/PlayerBehaviour.h"
#include "platform/core/EngineLog.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"

namespace Game::Scripts::Managers {

void EnemyManager::DeclareFields(Platform::FieldList<EnemyManager>& f) {
    f.Add("_platformBounds", &EnemyManager::_platformBounds);
    f.Add("_enemies", &EnemyManager::_enemies);
    f.Add("_hatChanger", &EnemyManager::_hatChanger);
}

using Behaviours::EnemyBehaviour;

void EnemyManager::Awake() {
    if (auto* phase = GetComponent<Controllers::PhaseController>()) _player = phase->Player;
}

// The returned pointer shares the manager's own list, so it shrinks as enemies die. A null or
// unlisted platform gives a warning and a null result.
std::shared_ptr<EnemyList> EnemyManager::GetCurrentEnemies(Platform::Collider* platform) {
    _currentPlatform = nullptr;
    for (const auto& bounds : _platformBounds)
        if (platform && bounds.Get() == platform) _currentPlatform = platform;
    if (!_currentPlatform) {
        Platform::EngineLog::Warning("platform not found");
        return nullptr;
    }
    const Platform::Bounds box = _currentPlatform->Bounds();
    for (const auto& ref : _enemies) {
        EnemyBehaviour* enemy = ref.Get();
        if (!enemy || !box.Contains(enemy->GetTransform().Position())) continue;
        // Enemies already active are skipped on a repeated call, since a second Initialize would
        // start another attack routine and reset their full health.
        if (std::find(_currentlyActiveEnemies->begin(), _currentlyActiveEnemies->end(), ref) != _currentlyActiveEnemies->end()) continue;
        _currentlyActiveEnemies->push_back(ref);
        enemy->Initialize(_player.Get());
        enemy->Died.Subscribe(this, &EnemyManager::OnEnemyDied);
        AssignHat(enemy);
    }
    return _currentlyActiveEnemies;
}

void EnemyManager::OnEnemyDied(EnemyBehaviour* enemy) {
    if (!enemy) return;
    enemy->Died.Unsubscribe(this, &EnemyManager::OnEnemyDied);
    std::erase_if(*_currentlyActiveEnemies, [enemy](const auto& r) { return r.Get() == enemy; });
    // A dead enemy stays in the scene for a while before it is destroyed, so it must leave
    // _enemies too, or a later search could activate it again.
    std::erase_if(_enemies, [enemy](const auto& r) { return r.Get() == enemy; });
    EnemyKilled.Raise(enemy);
    // The kill is announced first and the clear second. The clear follows a death, so a platform
    // that had no enemies to begin with doesn't raise it from here.
    if (_currentlyActiveEnemies->empty()) CurrentEnemiesCleared.Raise();
}

void EnemyManager::AssignHat(EnemyBehaviour* enemy) {
    if (auto* hats = _hatChanger.Get()) hats->AssignRandomHat(enemy->HatFilter.Get(), enemy->HatRenderer.Get());
}

void EnemyManager::GetAllEnemies() {
    _enemies.clear();
    for (EnemyBehaviour* e : GetGameObject().GetComponentsInChildren<EnemyBehaviour>(true)) _enemies.push_back(e);
}

void EnemyManager::OnDestroy() {
    // Enemies can outlive the manager, and a handler left behind would call into a destroyed
    // object.
    for (const auto& ref : _enemies)
        if (auto* e = ref.Get()) e->Died.Unsubscribe(this, &EnemyManager::OnEnemyDied);
}

} // namespace Game::Scripts::Managers
