#pragma once
// The facade through which a game reaches the three managers:
//   Nav::Panel()->ChangePanel("InGamePanel");
//   Nav::Popup()->Register("RatePopup", Models::NavigationType::Queue);
//   Nav::Overlay()->Open("LoadingOverlay");
//
// Put a Nav on the navigation root object (with a canvas for the popups' sorting order); it adds
// a PanelManager, a PopupManager and an OverlayManager there when they are missing. Each
// accessor answers its cached manager, or finds the first one in the scene when the cache is
// empty or its object was destroyed; nullptr when there is none.
//
// While a Nav is enabled, the device's back button (Escape on a desktop, see
// Platform::BackButton) runs HandleEscapeButton:
//   1. an active popup with a close button is closed (animated); the steps below run as well;
//   2. no active panel: nothing more;
//   3. a panel other than "MainMenuPanel": ChangePanel("MainMenuPanel");
//   4. on the main menu: the second press within 1000 ms quits the application; a press after
//      a longer pause only records its time.
// Times are UTC as the engine's real-time clock advances it.
#include "navigation/OverlayManager.h"
#include "navigation/PanelManager.h"
#include "navigation/PopupManager.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"

namespace KavroNavigation {

// References to the three managers, kept as editor data; the framework does not read them.
class TovNavigation : public Platform::Component {
public:
    Platform::Ref<KavroNavigation::PanelManager> PanelManager;
    Platform::Ref<KavroNavigation::PopupManager> PopupManager;
    Platform::Ref<KavroNavigation::OverlayManager> OverlayManager;

    static void DeclareFields(Platform::FieldList<TovNavigation>& f);
};

class Nav : public TovNavigation {
public:
    static KavroNavigation::PanelManager* Panel();
    static KavroNavigation::PopupManager* Popup();
    static KavroNavigation::OverlayManager* Overlay();

    // The reaction to the device's back button (see above); also callable by a host directly.
    static void HandleEscapeButton();

    // Two presses on the main menu closer than this quit.
    static constexpr int QuitIntervalMilliseconds = 1000;

    static void DeclareFields(Platform::FieldList<Nav>& f) { f.Inherit<TovNavigation>(); }

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
};

} // namespace KavroNavigation
