#include "game/GameComponents.h"

#include "game/flow/CrossfadeBehaviour.h"
#include "game/flow/GameController.h"
#include "game/flow/InGameController.h"
#include "game/flow/LevelBehaviour.h"
#include "game/gameplay/CombatComponents.h"
#include "game/gameplay/DrivingComponents.h"
#include "game/ui/UiComponents.h"
#include "navigation/Navigation.h"
#include "platform/PlatformComponents.h"
#include "platform/core/ComponentRegistry.h"
#include "service_client/KavGmControllerBase.h"

namespace Game {

void RegisterGameComponents() {
    using Platform::ComponentRegistry;
    Platform::RegisterPlatformComponents();
    ComponentRegistry::Register<Scripts::Controllers::GameController>("GameController");
    ComponentRegistry::Register<Scripts::Controllers::InGameController>("InGameController");
    ComponentRegistry::Register<Scripts::Behaviours::Transitions::CrossfadeBehaviour>("CrossfadeBehaviour");
    ComponentRegistry::Register<Scripts::Behaviours::LevelBehaviour>("LevelBehaviour");
    RegisterCombatComponents();
    RegisterDrivingComponents();
    KavroNavigation::RegisterNavigationComponents();
    RegisterUiComponents();
    KavroGM::RegisterServiceClientComponents();
}

} // namespace Game
