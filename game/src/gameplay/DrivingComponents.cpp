/*
 * Registers the driving, input, phase and hatch components with the component registry, each under
 * a string name. The strings are independent of the C++ types, so renaming a class leaves its
 * registered name alone, while changing a string changes the name the registry knows.
 */
#include "game/gameplay/DrivingComponents.h"

#include "game/gameplay/CarBehaviour.h"
#include "game/gameplay/CarDriftBehaviour.h"
#include "game/gameplay/DragInputController.h"
#include "game/gameplay/HatchBehaviour.h"
#include "game/gameplay/InputController.h"
#include "game/gameplay/PhaseController.h"
#include "platform/core/ComponentRegistry.h"

namespace Game {

void RegisterDrivingComponents() {
    using Platform::ComponentRegistry;
    using namespace Scripts;
    // This is the controller whose static press and move events PlayerBehaviour subscribes to.
    ComponentRegistry::Register<Controllers::InputController>("InputController");
    // Two classes share the name InputController; the drag source registers under its role.
    ComponentRegistry::Register<Helpers::InputController>("DragInputController");
    ComponentRegistry::Register<Controllers::PhaseController>("PhaseController");
    ComponentRegistry::Register<Behaviours::CarBehaviour>("CarBehaviour");
    ComponentRegistry::Register<Behaviours::HatchBehaviour>("HatchBehaviour");
    ComponentRegistry::Register<Behaviours::CarDriftBehaviour>("CarDriftBehaviour");
}

} // namespace Game
