/*
 * Ties the UI component classes to the names under which the component registry knows them:
 * panels, overlays, popups, elements, the tutorial controller and the tutorials.
 * RegisterUiComponents has to run before one of these names is looked up in the registry. Each
 * name is the class name without its namespace, so classes of the same name in different
 * namespaces would ask for the same entry.
 */
#include "game/ui/UiComponents.h"

#include "game/ui/CommonOverlays.h"
#include "game/ui/CurrencyElement.h"
#include "game/ui/DevOptionsPopup.h"
#include "game/ui/DragTutorial.h"
#include "game/ui/GameOverPanel.h"
#include "game/ui/InGamePanel.h"
#include "game/ui/LoadingPanel.h"
#include "game/ui/MovingCoinAnimator.h"
#include "game/ui/ReleaseTutorial.h"
#include "game/ui/SuccessWordsElement.h"
#include "game/ui/TapAndHoldTutorial.h"
#include "game/ui/PlayerHealthElement.h"
#include "game/ui/TapMeterElement.h"
#include "game/ui/TapRepeatedlyTutorial.h"
#include "game/ui/TapTutorial.h"
#include "game/ui/TutorialController.h"
#include "platform/core/ComponentRegistry.h"

namespace Game {

// A new component needs its header included above and a line here. The compiler does not check the
// string against the class, so renaming a class leaves the old name registered until the string is
// changed as well, and whatever refers to that name has to change with it.
void RegisterUiComponents() {
    using Platform::ComponentRegistry;
    ComponentRegistry::Register<Scripts::Views::Panels::LoadingPanel>("LoadingPanel");
    ComponentRegistry::Register<Scripts::Views::Panels::InGamePanel>("InGamePanel");
    ComponentRegistry::Register<Scripts::Views::Panels::GameOverPanel>("GameOverPanel");
    ComponentRegistry::Register<Scripts::Views::Elements::CurrencyElement>("CurrencyElement");
    ComponentRegistry::Register<Scripts::Views::Overlays::LoadingOverlay>("LoadingOverlay");
    ComponentRegistry::Register<Scripts::Views::Overlays::NoInternetOverlay>("NoInternetOverlay");
    ComponentRegistry::Register<Scripts::Views::Overlays::IDFAAuthorizationOverlay>("IDFAAuthorizationOverlay");
    ComponentRegistry::Register<Scripts::Views::Popups::UpdateRequiredPopup>("UpdateRequiredPopup");
    ComponentRegistry::Register<Scripts::Views::Popups::DevOptionsPopup>("DevOptionsPopup");
    ComponentRegistry::Register<Scripts::Views::Popups::DevOptionsTrigger>("DevOptionsTrigger");
    ComponentRegistry::Register<Scripts::Views::Popups::DevOptionsKey>("DevOptionsKey");
    ComponentRegistry::Register<Scripts::Views::Elements::MovingCoinAnimator>("MovingCoinAnimator");
    ComponentRegistry::Register<Scripts::Views::Elements::SuccessWordsElement>("SuccessWordsElement");
    ComponentRegistry::Register<Scripts::Views::Elements::TapMeterElement>("TapMeterElement");
    ComponentRegistry::Register<Scripts::Views::Elements::PlayerHealthElement>("PlayerHealthElement");
    ComponentRegistry::Register<Scripts::Controllers::TutorialController>("TutorialController");
    // TutorialBase, on which TapTutorial builds, has no entry of its own here, so these calls make
    // only the specific tutorials available by name.
    ComponentRegistry::Register<Scripts::Tutorials::TapTutorial>("TapTutorial");
    ComponentRegistry::Register<Scripts::Tutorials::TapRepeatedlyTutorial>("TapRepeatedlyTutorial");
    ComponentRegistry::Register<Scripts::Tutorials::TapAndHoldTutorial>("TapAndHoldTutorial");
    ComponentRegistry::Register<Scripts::Tutorials::ReleaseTutorial>("ReleaseTutorial");
    ComponentRegistry::Register<Scripts::Tutorials::DragTutorial>("DragTutorial");
}

} // namespace Game
