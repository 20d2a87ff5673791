/*
 * Opens, swaps and closes panels. ChangePanel checks the request, closes the active panel and
 * opens the new one from the action handed to CloseAndDo. Close hides the view and then has it
 * report the close, so the active panel is cleared within that one call.
 */
#include "navigation/PanelManager.h"

namespace KavroNavigation {

PanelView* PanelManager::ActivePanelView() const { return dynamic_cast<PanelView*>(ActiveView()); }

ContentBase* PanelManager::Open(const std::string& contentType) { return Open(std::make_shared<Models::PanelParams>(contentType)); }

ContentBase* PanelManager::Open(Models::PanelParamsPtr p) {
    if (ContentBase* active = ActiveView()) {
        Log.Error(active->ContentType + " is ALREADY opened. Close it or use ChangePanel");
        return nullptr;
    }
    if (p) Log.Debug("Opening Panel: " + p->ContentType);
    // Rejects a view that is not a PanelView before Initialize changes the active view; an unknown
    // type passes and is reported there.
    if (p && FindDefinition(p->ContentType) && !GetPanelView(p->ContentType)) return nullptr;
    if (!Initialize(p)) return nullptr;
    PanelView* view = ActivePanelView();
    view->OpenPanel(std::move(p));
    return view;
}

void PanelManager::ChangePanel(const std::string& contentType) { ChangePanel(std::make_shared<Models::PanelParams>(contentType)); }

void PanelManager::ChangePanel(Models::PanelParamsPtr p) {
    // Checked before closing, since a bad request would otherwise close the current panel with
    // nothing to follow it.
    if (!CanOpen(p)) return;
    if (PanelView* active = ActivePanelView(); active && active->ContentType == p->ContentType) return;
    Log.Debug("Changing Panel To: " + p->ContentType);
    Platform::Ref<PanelManager> self(this);
    // Runs after a later fixed update if a panel had to close; the captured params keep the
    // request alive until then.
    CloseAndDo([self, p] {
        if (PanelManager* manager = self.Get()) manager->Open(p);
    });
}

bool PanelManager::CanOpen(const Models::PanelParamsPtr& p) {
    if (!p) {
        ContentManagerBase::Log.Error("Content Params could NOT be found!");
        return false;
    }
    if (!FindDefinition(p->ContentType)) {
        ContentManagerBase::Log.Error("Content Definition could NOT be found!");
        return false;
    }
    return GetPanelView(p->ContentType) != nullptr;
}

PanelView* PanelManager::GetPanelView(const std::string& contentType) {
    auto* view = dynamic_cast<PanelView*>(FindDefinition(contentType));
    if (!view) Log.Error("Content type " + contentType + " is not defined as a panel!");
    return view;
}

void PanelManager::Close() {
    ContentManagerBase::Close();
    PanelView* view = ActivePanelView();
    if (!view) return;
    Log.Debug("Closing Panel: " + view->ContentType);
    // Guards against the view being destroyed while it closes, before OnClosed is called on it.
    Platform::Ref<PanelView> keep(view);
    view->Close();
    if (PanelView* still = keep.Get()) still->OnClosed();
}

void PanelManager::ContentClosed(bool isSuccess) {
    if (PanelView* view = ActivePanelView()) {
        // Must precede the base call, which resets the active view.
        PreviousPanelView = view;
        Log.Debug("Panel Closed: " + view->ContentType);
    }
    ContentManagerBase::ContentClosed(isSuccess);
}

} // namespace KavroNavigation
