#pragma once
// The hub of a level: holds the current phase (driving, shooting, drifting), switches the virtual
// cameras and hands control between the car, the shooter and the drift launch. It never polls:
// the car reports landings, stops and the drift trigger, and a cleared platform comes back
// through OnCurrentEnemiesCleared.
#include <glm/gtc/quaternion.hpp>

#include "game/gameplay/Phase.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/graphics/VirtualCamera.h"
#include "platform/physics/Collider.h"

namespace Game::Scripts::Behaviours {
class CarBehaviour;
class CarDriftBehaviour;
class PlayerBehaviour;
} // namespace Game::Scripts::Behaviours

namespace Game::Scripts::Managers {
class EnemyManager;
}

namespace Game::Scripts::Controllers {

class PhaseController : public Platform::Component {
public:
    Platform::Ref<Behaviours::CarBehaviour> Car;
    Platform::Ref<Behaviours::CarDriftBehaviour> CarDriftBehaviour;
    Platform::Ref<Behaviours::PlayerBehaviour> Player;
    Platform::Ref<Platform::VirtualCamera> _followerCam;
    Platform::Ref<Platform::VirtualCamera> _shooterCam;
    Platform::Ref<Platform::VirtualCamera> _crushCam;
    bool _crushLevel = false;

    Phase GamePhase = Phase::Moving;
    Platform::Ref<Platform::Collider> CurrentPlatform;

    static void DeclareFields(Platform::FieldList<PhaseController>& f);

    static constexpr const char* ShootingTutorialKey = "ShootingTutorial";
    static constexpr const char* DriftingTutorialKey = "DriftingTutorial";

    void ChangePhase(Phase phase);
    void SetCurrentPlatform(Platform::Collider* platform);
    void OnCurrentEnemiesCleared();
    void RotateCamera(const glm::quat& rotation);
    void Tutorial();

    // The current platform was cleared (or held nobody) before the car came to rest on it.
    bool PlatformClearedEarly() const { return _platformClearedEarly; }

protected:
    void Awake() override;
    // Takes the charge hint away once the drift has launched: taps charge nothing after that.
    void Update() override;

private:
    void StopCar();
    void ReleaseCar();
    static void SetCameraActive(const Platform::Ref<Platform::VirtualCamera>& cam, bool active);

    void DisarmPlayer();

    bool _platformClearedEarly = false;
    bool _clearSubscribed = false;
    bool _chargeHintShown = false;
    Platform::Ref<Managers::EnemyManager> _enemyManager;
};

} // namespace Game::Scripts::Controllers
