/*
 * Ties the flow controllers and behaviours to string names in the component registry, through one
 * function that has to run before a component can be looked up by its name.
 */
#include "game/flow/FlowComponents.h"

#include "game/flow/ConfettiBehaviour.h"
#include "game/flow/CrossfadeBehaviour.h"
#include "game/flow/EndPlatformPart.h"
#include "game/flow/FastShooterLevelBehaviour.h"
#include "game/flow/FinishLineBehaviour.h"
#include "game/flow/GameController.h"
#include "game/flow/InGameController.h"
#include "game/flow/LevelBehaviour.h"
#include "game/flow/SoundController.h"
#include "platform/core/ComponentRegistry.h"

namespace Game {

// Each name is written out by hand, so renaming a C++ class leaves its registered name as it was.
// Whatever refers to a component by name depends on the string, not on the class or its namespace.
void RegisterFlowComponents() {
    using Platform::ComponentRegistry;
    using namespace Scripts;
    ComponentRegistry::Register<Controllers::GameController>("GameController");
    ComponentRegistry::Register<Controllers::InGameController>("InGameController");
    ComponentRegistry::Register<Behaviours::Transitions::CrossfadeBehaviour>("CrossfadeBehaviour");
    ComponentRegistry::Register<Behaviours::LevelBehaviour>("LevelBehaviour");
    ComponentRegistry::Register<Behaviours::FastShooterLevelBehaviour>("FastShooterLevelBehaviour");
    ComponentRegistry::Register<Behaviours::FinishLineBehaviour>("FinishLineBehaviour");
    ComponentRegistry::Register<Behaviours::EndPlatformPart>("EndPlatformPart");
    ComponentRegistry::Register<Behaviours::ConfettiBehaviour>("ConfettiBehaviour");
    ComponentRegistry::Register<Controllers::SoundController>("SoundController");
}

} // namespace Game
