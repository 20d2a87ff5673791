#include "game/gameplay/DrivingComponents.h"

#include "game/flow/ConfettiBehaviour.h"
#include "game/flow/EndPlatformPart.h"
#include "game/flow/FastShooterLevelBehaviour.h"
#include "game/flow/FinishLineBehaviour.h"
#include "game/gameplay/CarBehaviour.h"
#include "game/gameplay/CarDriftBehaviour.h"
#include "game/gameplay/DragInputController.h"
#include "game/gameplay/EnemyBehaviour.h"
#include "game/gameplay/EnemyManager.h"
#include "game/gameplay/EnemyPatrolBehaviour.h"
#include "game/gameplay/HatChanger.h"
#include "game/gameplay/HatchBehaviour.h"
#include "game/gameplay/InputController.h"
#include "game/gameplay/PhaseController.h"
#include "game/gameplay/PlayerBehaviour.h"
#include "platform/core/ComponentRegistry.h"

namespace Game {

void RegisterDrivingComponents() {
    using Platform::ComponentRegistry;
    using namespace Scripts;
    ComponentRegistry::Register<Controllers::InputController>("InputController");
    // Two classes share the name InputController; the drag source registers under its role.
    ComponentRegistry::Register<Helpers::InputController>("DragInputController");
    ComponentRegistry::Register<Controllers::PhaseController>("PhaseController");
    ComponentRegistry::Register<Behaviours::CarBehaviour>("CarBehaviour");
    ComponentRegistry::Register<Behaviours::HatchBehaviour>("HatchBehaviour");
    ComponentRegistry::Register<Behaviours::CarDriftBehaviour>("CarDriftBehaviour");
    ComponentRegistry::Register<Behaviours::PlayerBehaviour>("PlayerBehaviour");
    ComponentRegistry::Register<Behaviours::EnemyBehaviour>("EnemyBehaviour");
    ComponentRegistry::Register<Managers::EnemyManager>("EnemyManager");
    ComponentRegistry::Register<Behaviours::EnemyPatrolBehaviour>("EnemyPatrolBehaviour");
    ComponentRegistry::Register<Scriptables::HatChanger>("HatChanger");
    ComponentRegistry::Register<Behaviours::FastShooterLevelBehaviour>("FastShooterLevelBehaviour");
    ComponentRegistry::Register<Behaviours::FinishLineBehaviour>("FinishLineBehaviour");
    ComponentRegistry::Register<Behaviours::EndPlatformPart>("EndPlatformPart");
    ComponentRegistry::Register<Behaviours::ConfettiBehaviour>("ConfettiBehaviour");
}

} // namespace Game
