#include "game/gameplay/PhaseController.h"

#include "game/gameplay/CarBehaviour.h"
#include "game/gameplay/CarDriftBehaviour.h"
#include "game/gameplay/EnemyManager.h"
#include "game/gameplay/PlayerBehaviour.h"
#include "game/ui/TapMeterElement.h"
#include "game/ui/TutorialController.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/os/Preferences.h"

namespace Game::Scripts::Controllers {

// The strings are the names the fields are declared under, separate from the members, so renaming
// a member does not rename its field.
void PhaseController::DeclareFields(Platform::FieldList<PhaseController>& f) {
    f.Add("Car", &PhaseController::Car);
    f.Add("CarDriftBehaviour", &PhaseController::CarDriftBehaviour);
    f.Add("Player", &PhaseController::Player);
    f.Add("_followerCam", &PhaseController::_followerCam);
    f.Add("_shooterCam", &PhaseController::_shooterCam);
    f.Add("_crushCam", &PhaseController::_crushCam);
    f.Add("_crushLevel", &PhaseController::_crushLevel);
}

void PhaseController::Awake() {
    _enemyManager = GetComponent<Managers::EnemyManager>();
    GamePhase = Phase::Moving;
    if (auto* car = Car.Get()) {
        car->_pressed = false;
        car->_drivingEnabled = true;
        car->_takeoff = false;
    }
}

void PhaseController::SetCameraActive(const Platform::Ref<Platform::VirtualCamera>& cam, bool active) {
    if (auto* c = cam.Get()) c->GetGameObject().SetActive(active);
}

void PhaseController::StopCar() {
    if (auto* car = Car.Get()) car->EnableMovement(false);
}

void PhaseController::DisarmPlayer() {
    if (auto* player = Player.Get()) player->ToggleShootingState(false, nullptr);
}

void PhaseController::ReleaseCar() {
    if (auto* car = Car.Get()) {
        car->_pressed = false;
        car->_drivingEnabled = true;
        car->_takeoff = false;
    }
}

// Only the listed transitions have side effects; any other request, such as Moving after Drifting,
// just records the phase and runs the tutorial check.
void PhaseController::ChangePhase(Phase phase) {
    const Phase old = GamePhase;
    // For example, the last enemy dies while the car brakes: the flag is set in Moving, and the
    // Shooting request that follows ends here with GamePhase still Moving.
    if (phase == Phase::Shooting && old == Phase::Moving && _platformClearedEarly) {
        // Nobody is left to fight on this platform (cleared while the car was still braking, or
        // it held no enemy): no later clear signal would come, so the car stays free to drive on.
        _platformClearedEarly = false;
        DisarmPlayer();
        ReleaseCar();
        Tutorial();
        return;
    }
    if (phase == Phase::Shooting && old == Phase::Moving) {
        StopCar();
        SetCameraActive(_followerCam, false);
        SetCameraActive(_shooterCam, true);
    } else if (phase == Phase::Moving && old == Phase::Shooting) {
        // The player stops listening for presses before the car accepts driving again.
        DisarmPlayer();
        ReleaseCar();
        SetCameraActive(_followerCam, true);
        SetCameraActive(_shooterCam, false);
    } else if (phase == Phase::Crushing) {
        StopCar();
        // Goes further than the shooting stop: the whole component is switched off, which
        // ReleaseCar does not undo.
        if (auto* car = Car.Get()) car->SetEnabled(false);
        Views::Elements::TapMeterElement::Activate();
    } else if (phase == Phase::Drifting) {
        StopCar();
        if (auto* car = Car.Get()) car->SetEnabled(false);
        if (auto* drift = CarDriftBehaviour.Get()) drift->SetEnabled(true);
        if (_crushLevel) {
            SetCameraActive(_crushCam, true);
            SetCameraActive(_followerCam, false);
        } else {
            SetCameraActive(_followerCam, true);
        }
        SetCameraActive(_shooterCam, false);
        Views::Elements::TapMeterElement::Activate();
    }
    // Must be set before Tutorial, which picks its hint from GamePhase.
    GamePhase = phase;
    Tutorial();
}

void PhaseController::SetCurrentPlatform(Platform::Collider* platform) {
    CurrentPlatform = platform;
    // The result of the previous platform must not leak into this one.
    _platformClearedEarly = false;
    if (!_enemyManager) _enemyManager = GetComponent<Managers::EnemyManager>(); // added after start-up
    Managers::EnemyManager* manager = _enemyManager.Get();
    std::shared_ptr<Managers::EnemyList> enemies = manager ? manager->GetCurrentEnemies(platform) : nullptr;
    if (!enemies || enemies->empty()) {
        // An unknown platform, or one that holds nobody: no clear signal will ever come, so it
        // counts as cleared already and the player stays in the car.
        _platformClearedEarly = true;
        return;
    }
    if (auto* player = Player.Get()) {
        // The player shares the manager's list rather than a copy, so enemies removed on death
        // vanish from both.
        player->_targetEnemies = enemies;
        player->SubscribeInput();
    }
    // The fight starts here: the enemies stand up and shoot while the car still brakes, so the
    // shooter camera (which frames them) takes over now rather than when the car stands.
    SetCameraActive(_followerCam, false);
    SetCameraActive(_shooterCam, true);
    // A second platform may be reached before the first is cleared, and the flag keeps the handler
    // from being subscribed twice. The manager cannot be null here, since a filled list came from
    // it.
    if (!_clearSubscribed) {
        _clearSubscribed = true;
        manager->CurrentEnemiesCleared.Subscribe(this, &PhaseController::OnCurrentEnemiesCleared);
    }
}

void PhaseController::OnCurrentEnemiesCleared() {
    // The subscription lasts for one clear signal; SetCurrentPlatform makes the next one.
    if (auto* manager = _enemyManager.Get()) manager->CurrentEnemiesCleared.Unsubscribe(this, &PhaseController::OnCurrentEnemiesCleared);
    _clearSubscribed = false;
    // In Crushing or Drifting the signal changes neither phase nor cameras.
    if (GamePhase == Phase::Shooting) {
        ChangePhase(Phase::Moving);
    } else if (GamePhase == Phase::Moving) {
        // The car is still braking on the platform; its stop must not start a fight.
        _platformClearedEarly = true;
        SetCameraActive(_followerCam, true);
        SetCameraActive(_shooterCam, false);
    }
}

void PhaseController::RotateCamera(const glm::quat& rotation) {
    if (auto* player = Player.Get()) player->RotateFollower(rotation);
}

void PhaseController::Update() {
    if (!_chargeHintShown) return;
    const auto* drift = CarDriftBehaviour.Get();
    if (drift && !drift->Launched()) return;
    _chargeHintShown = false;
    if (auto* tutorials = TutorialController::Instance(); tutorials && tutorials->ActiveTutorial()) tutorials->StopActiveTutorial();
}

void PhaseController::Tutorial() {
    using Tutorials::TutorialType;
    if (GamePhase == Phase::Drifting) {
        if (Platform::Preferences::HasKey(DriftingTutorialKey)) return;
        if (auto* tutorials = TutorialController::Instance()) {
            const bool idle = !tutorials->ActiveTutorial(); // else the request is dropped
            tutorials->Play(TutorialType::Tap,
                            [self = Platform::Ref<PhaseController>(this)] {
                                PhaseController* phase = self.Get();
                                if (phase) phase->_chargeHintShown = false;
                                // Learned by a tap while it charged; a hint the launch took away
                                // comes again on the next drift.
                                const auto* drift = phase ? phase->CarDriftBehaviour.Get() : nullptr;
                                if (!drift || !drift->Launched()) Platform::Preferences::SetInt(DriftingTutorialKey, 1);
                            },
                            "Tap repeatedly to Charge!", 1.0f);
            _chargeHintShown = idle && tutorials->ActiveTutorial();
        }
    } else if (GamePhase == Phase::Shooting) {
        if (Platform::Preferences::HasKey("ShootingTutorial")) return;
        if (auto* tutorials = TutorialController::Instance()) {
            tutorials->Play(TutorialType::TapAndHold,
                            [self = Platform::Ref<PhaseController>(this)] {
                                // A fight that ended first (the player shot, the level left)
                                // needs no cover hint.
                                const PhaseController* phase = self.Get();
                                const auto* player = phase ? phase->Player.Get() : nullptr;
                                if (!phase || phase->GamePhase != Phase::Shooting || (player && player->Hp() <= 0)) return;
                                if (auto* next = TutorialController::Instance()) {
                                    next->Play(TutorialType::Release, [] { Platform::Preferences::SetInt("ShootingTutorial", 1); },
                                               "Release to Cover", 1.0f);
                                }
                            },
                            "Tap and Hold to Shoot!", 1.0f);
        }
    }
}

} // namespace Game::Scripts::Controllers
