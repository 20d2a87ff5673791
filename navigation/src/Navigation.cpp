/*
 * Registers the navigation views and managers with the engine's component registry under string
 * names.
 */
#include "navigation/Navigation.h"

#include "platform/core/ComponentRegistry.h"

namespace KavroNavigation {

void RegisterNavigationComponents() {
    using Platform::ComponentRegistry;
    // The name is a separate string, so renaming a class leaves its registered name unchanged
    // until the string is edited too.
    ComponentRegistry::Register<PanelView>("PanelView");
    ComponentRegistry::Register<PopupView>("PopupView");
    ComponentRegistry::Register<OverlayView>("OverlayView");
    ComponentRegistry::Register<AsyncPopupView>("AsyncPopupView");
    ComponentRegistry::Register<PanelManager>("PanelManager");
    ComponentRegistry::Register<PopupManager>("PopupManager");
    ComponentRegistry::Register<OverlayManager>("OverlayManager");
    ComponentRegistry::Register<TovNavigation>("TovNavigation");
    ComponentRegistry::Register<Nav>("Nav");
    ComponentRegistry::Register<BlackenManager>("BlackenManager");
}

} // namespace KavroNavigation
