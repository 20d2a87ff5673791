/*
 * Gathers the component registration of all layers behind one call: platform first, then
 * navigation, the game's flow, driving, combat and UI, and last the service client. The
 * registrations themselves live in the functions called.
 */
#include "game/GameComponents.h"

#include "game/flow/FlowComponents.h"
#include "game/gameplay/CombatComponents.h"
#include "game/gameplay/DrivingComponents.h"
#include "game/ui/UiComponents.h"
#include "navigation/Navigation.h"
#include "platform/PlatformComponents.h"
#include "service_client/KavGmControllerBase.h"

namespace Game {

void RegisterGameComponents() {
    Platform::RegisterPlatformComponents();
    KavroNavigation::RegisterNavigationComponents();
    RegisterFlowComponents();
    RegisterDrivingComponents();
    RegisterCombatComponents();
    RegisterUiComponents();
    KavroGM::RegisterServiceClientComponents();
}

} // namespace Game
