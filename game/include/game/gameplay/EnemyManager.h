#pragma once
// Activates the enemies standing on the platform the car landed on and reports when the last of
// them has died. The active list is shared with the player shooter as its target list, so
// removals by either side act on one list.
#include <memory>
#include <vector>

#include "game/gameplay/EnemyBehaviour.h"
#include "game/gameplay/HatChanger.h"
#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Fields.h"
#include "platform/physics/Collider.h"

namespace Game::Scripts::Behaviours {
class PlayerBehaviour;
}

namespace Game::Scripts::Managers {

using EnemyList = std::vector<Platform::Ref<Behaviours::EnemyBehaviour>>;

class EnemyManager : public Platform::Component {
public:
    Platform::Event<> CurrentEnemiesCleared;
    // Each active enemy's first death, before the platform is reported cleared.
    Platform::Event<Behaviours::EnemyBehaviour*> EnemyKilled;

    std::vector<Platform::Ref<Platform::Collider>> _platformBounds;
    EnemyList _enemies;
    Platform::Ref<Scriptables::HatChanger> _hatChanger;

    static void DeclareFields(Platform::FieldList<EnemyManager>& f);

    // The enemies inside the platform's world bounds, activated; null when the platform is not
    // one of _platformBounds.
    std::shared_ptr<EnemyList> GetCurrentEnemies(Platform::Collider* platform);
    void OnEnemyDied(Behaviours::EnemyBehaviour* enemy);
    void AssignHat(Behaviours::EnemyBehaviour* enemy);
    // Set-up tool: every enemy below the manager's object.
    void GetAllEnemies();

    const std::shared_ptr<EnemyList>& CurrentlyActiveEnemies() const { return _currentlyActiveEnemies; }

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    std::shared_ptr<EnemyList> _currentlyActiveEnemies = std::make_shared<EnemyList>();
    Platform::Ref<Platform::Collider> _currentPlatform;
    Platform::Ref<Behaviours::PlayerBehaviour> _player;
};

} // namespace Game::Scripts::Managers
