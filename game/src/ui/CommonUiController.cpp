/*
 * Connects service-client events to the navigation managers: a required update registers a popup,
 * a consent request opens the tracking-consent overlay. If another overlay is showing, the consent
 * request waits for the manager's next close. Handlers are static and share one Statics record,
 * which carries the request's flags from the event to the moment the overlay opens. Initialize has
 * to run first, or no event is heard.
 */
#include "game/ui/CommonUiController.h"

#include <memory>

#include "game/ui/CommonOverlays.h"
#include "navigation/CommonContentTypes.h"
#include "navigation/Nav.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "service_client/KavGmControllerBase.h"
#include "service_client/KavGmIDFAController.h"

namespace Game::Scripts::Controllers {

using KavroGM::KavGmIDFAController;
using KavroNavigation::CommonContentTypes;

namespace {

struct Statics {
    bool started = false;
    bool openedAtStart = false;
    bool isInitial = false;
    // The overlay manager whose Closed the deferred open listens to.
    Platform::Ref<KavroNavigation::OverlayManager> waitingOn;
};

Statics& Shared() { return Platform::Service<Statics>(); }

} // namespace

// Later calls return at once, so each event reaches its handler a single time.
void CommonUiController::Initialize() {
    Statics& s = Shared();
    if (s.started) return;
    s.started = true;
    KavroGM::KavGmControllerBase::UpdateRequired.Subscribe(&CommonUiController::OnUpdateRequired);
    KavGmIDFAController::IDFACustomUiAuthorizationInitiated.Subscribe(&CommonUiController::OnIDFACustomUiAuthorizationInitiated);
}

void CommonUiController::OnUpdateRequired() {
    if (auto* popups = KavroNavigation::Nav::Popup())
        popups->Register(CommonContentTypes::UpdateRequiredPopup, KavroNavigation::Models::NavigationType::Stack);
    else
        Platform::EngineLog::Error("No popup manager in the scene: the update-required popup cannot be shown");
}

void CommonUiController::OnIDFACustomUiAuthorizationInitiated(bool openedAtStart, bool isInitial) {
    Statics& s = Shared();
    // Stored before any early return: if a second request comes while one is waiting, it adds no
    // subscription but its flags replace the first ones, so (true, true) followed by (false, true)
    // opens with (false, true).
    s.openedAtStart = openedAtStart;
    s.isInitial = isInitial;
    KavroNavigation::OverlayManager* overlays = KavroNavigation::Nav::Overlay();
    if (!overlays) {
        Platform::EngineLog::Error("No overlay manager in the scene: the tracking-consent overlay cannot be shown");
        return;
    }
    if (!overlays->ActiveView()) {
        OpenConsentOverlay();
        return;
    }
    if (s.waitingOn.Get()) return; // already waiting for this close
    s.waitingOn = overlays;
    overlays->Closed.Subscribe(&CommonUiController::OverlayOnClosed);
}

void CommonUiController::OverlayOnClosed(const std::string& /*contentType*/) {
    Statics& s = Shared();
    // Unsubscribed before the consent overlay opens; otherwise that overlay's own close would land
    // here and open it again.
    if (auto* overlays = s.waitingOn.Get()) overlays->Closed.Unsubscribe(&CommonUiController::OverlayOnClosed);
    s.waitingOn = {};
    KavGmIDFAController::IDFACustomUiAuthorizationInitiated.Unsubscribe(&CommonUiController::OnIDFACustomUiAuthorizationInitiated);
    OpenConsentOverlay();
}

// Asks Nav for the manager again instead of using waitingOn, which the deferred path has already
// cleared. With no manager at that point nothing opens.
void CommonUiController::OpenConsentOverlay() {
    const Statics& s = Shared();
    if (auto* overlays = KavroNavigation::Nav::Overlay())
        overlays->Open(std::make_shared<Views::Overlays::IDFAAuthorizationOverlayParams>(
            s.openedAtStart, s.isInitial, CommonContentTypes::IDFAAuthorizationOverlay, false, true, true));
}

} // namespace Game::Scripts::Controllers
