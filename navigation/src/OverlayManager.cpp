/*
 * Opens and closes overlays and remembers the last one closed. Open checks the view's class, lets
 * Initialize make it active and then starts it. Close asks the view to close, and ContentClosed
 * clears it when the view reports back, which may be after an animation.
 */
#include "navigation/OverlayManager.h"

namespace KavroNavigation {

OverlayView* OverlayManager::ActiveOverlayView() const { return dynamic_cast<OverlayView*>(ActiveView()); }

ContentBase* OverlayManager::Open(const std::string& contentType) {
    if (ContentBase* active = ActiveView()) {
        Log.Error("Can NOT open " + contentType + " overlay because " + active->ContentType + " is ALREADY active!");
        return nullptr;
    }
    return Open(std::make_shared<Models::OverlayParams>(contentType, false, true, true));
}

ContentBase* OverlayManager::Open(Models::OverlayParamsPtr p) {
    if (p) Log.Debug("Opening Overlay: " + p->ContentType);
    // Stops a view of another class before Initialize raises Opening and makes it active, so the
    // cast below yields a view. A missing definition is left for Initialize to report.
    if (p && FindDefinition(p->ContentType) && !GetOverlayView(p->ContentType)) return nullptr;
    if (!Initialize(p)) return nullptr;
    OverlayView* view = ActiveOverlayView();
    view->OpenOverlay(std::move(p));
    return view;
}

OverlayView* OverlayManager::GetOverlayView(const std::string& contentType) {
    auto* view = dynamic_cast<OverlayView*>(FindDefinition(contentType));
    if (!view) Log.Error("Content type " + contentType + " is not defined as an overlay!");
    return view;
}

void OverlayManager::CloseButtonClicked() {
    OverlayView* view = ActiveOverlayView();
    if (!view) {
        Log.Error("ActiveOverlayView is NULL!");
        return;
    }
    view->CloseButtonClicked();
}

void OverlayManager::Close() {
    ContentManagerBase::Close();
    // Read after Closing is raised, as a listener may already have closed the overlay.
    OverlayView* view = ActiveOverlayView();
    if (!view) return;
    Log.Debug("Closing Overlay: " + view->ContentType);
    view->Close();
}

void OverlayManager::ContentClosed(bool isSuccess) {
    if (OverlayView* view = ActiveOverlayView()) {
        // Stored first, because the base call clears the active view.
        PreviousOverlayView = view;
        Log.Debug("Overlay Closed: " + view->ContentType);
    }
    ContentManagerBase::ContentClosed(isSuccess);
}

} // namespace KavroNavigation
