/*
 * Queues popup requests and opens them one at a time. Register and the public Restore add a
 * request and start the OpenFromQueue coroutine, which waits for ShouldOpen, gives way to an
 * active popup or an animating panel, and otherwise pops one request and opens it. A popup's
 * closing, a panel's opening and the end of panel animations start the coroutine again, so a run
 * takes at most one entry. The direct Open overloads skip the queue and its checks.
 */
#include "navigation/PopupManager.h"

#include "foundation/CoroutineController.h"
#include "foundation/SerializableDictionaryFields.h"
#include "navigation/IPanelAnimationsHandler.h"
#include "navigation/Nav.h"
#include "navigation/PanelManager.h"
#include "platform/core/FieldCodec.h"
#include "platform/ui/Canvas.h"

namespace KavroNavigation {

void PopupManager::DeclareFields(Platform::FieldList<PopupManager>& f) {
    f.Inherit<ContentManagerBase>();
    // Blacklist: [Panel] -> [List<ExceptionPopup>]
    f.Add("_panelBlackListDictionary", &PopupManager::_panelBlackListDictionary);
    f.Add("_noDuplicateList", &PopupManager::_noDuplicateList);
    f.Add("ShouldOpenPopup", &PopupManager::ShouldOpenPopup);
}

using KavroCoroutine::CoroutineController;
using Models::NavigationType;
using Models::PopupParams;
using Models::PopupParamsPtr;

void PopupManager::Start() {
    ContentManagerBase::Start();
    if (auto* canvas = GetComponent<Platform::UI::Canvas>()) _parentOrder = canvas->sortingOrder;
}

PopupView* PopupManager::ActivePopupView() const { return dynamic_cast<PopupView*>(ActiveView()); }

bool PopupManager::IsBlacklisted(const PopupParamsPtr& p) const { return p && IsBlacklistedType(p->ContentType); }

// The list holds exceptions: a panel with an entry blocks the popup types its list leaves out, and
// a panel without an entry blocks nothing. If panel "Shop" lists "Reward", then "Reward" passes
// and "Offer" is blocked. With no active panel nothing is blocked.
bool PopupManager::IsBlacklistedType(const std::string& popupType) const {
    PanelManager* panels = Nav::Panel();
    ContentBase* panel = panels ? panels->ActiveView() : nullptr;
    if (!panel) return false;
    auto entry = _panelBlackListDictionary.begin();
    for (; entry != _panelBlackListDictionary.end(); ++entry)
        if (entry->first == panel->ContentType) break;
    if (entry == _panelBlackListDictionary.end()) return false;
    return !entry->second.Contains(popupType);
}

// Tells whether the queue may move on. A ForceShow request at the front passes while
// ShouldOpenPopup is set, even against the blacklist. Next, an active popup that the current panel
// blocks holds the queue; after that ShouldOpenPopup and the front request's own blacklist test
// decide. Passing true also subscribes to panel openings when blocked, so a mere query must pass
// false.
bool PopupManager::ShouldOpen(bool shouldRegisterForPanelOpen) {
    const ViewInfo* front = _waitStackQueue.PeekStack();
    if (ShouldOpenPopup && front && front->Params && front->Params->ForceShow) return true;

    // Only the type of a request counts for the blacklist, so the active popup is tested by its type.
    if (ContentBase* active = ActiveView()) {
        if (IsBlacklistedType(active->ContentType)) {
            if (shouldRegisterForPanelOpen) RegisterForPanelOpen();
            return false;
        }
    }

    if (!front) return ShouldOpenPopup;
    const bool blocked = IsBlacklisted(front->Params);
    // With ShouldOpenPopup off and nothing blocked this answers false without subscribing, so
    // OpenFromQueue keeps asking frame by frame.
    if (!shouldRegisterForPanelOpen || !blocked) return ShouldOpenPopup && !blocked;
    RegisterForPanelOpen();
    return false;
}

// Replaces polling with an event: the run that found the queue blocked is stopped, and
// PanelOnOpened starts a new one.
void PopupManager::RegisterForPanelOpen() {
    if (PanelManager* panels = Nav::Panel()) {
        panels->Opened.Unsubscribe(this, &PopupManager::PanelOnOpened); // waits once, however often asked
        panels->Opened.Subscribe(this, &PopupManager::PanelOnOpened);
    }
    if (_openFromQueueCoroutine && CoroutineController::IsCoroutineRunning(*_openFromQueueCoroutine))
        CoroutineController::StopCoroutine(*_openFromQueueCoroutine);
}

void PopupManager::Register(const std::string& contentType, NavigationType navigationType) {
    Register(std::make_shared<PopupParams>(contentType, navigationType, false, true));
}

void PopupManager::Register(PopupParamsPtr p) {
    if (!p) {
        ContentManagerBase::Log.Error("Content Params could NOT be found!");
        return;
    }
    Log.Debug("REGISTER POPUP: " + p->ToString());
    // Both the active popup and waiting requests count as duplicates, but types outside
    // _noDuplicateList may queue repeatedly.
    if (_noDuplicateList.Contains(p->ContentType) && (CompareActiveContentType(p->ContentType) || ExistsInQueue(p->ContentType))) {
        Log.Error("Same content with type " + p->ContentType + " exists in queue. Discarding...");
        return;
    }
    IncomingPopupScreen.Raise();
    // A request that can't open now goes on the stack whatever type the caller chose, and the
    // change is written into the caller's shared params. ShouldOpen judges the entry already in
    // front, as `p` isn't queued yet.
    if (IsBlacklisted(p) || !ShouldOpen(false)) p->NavigationType = NavigationType::Stack;
    if (p->NavigationType == NavigationType::Stack) _waitStackQueue.Push(ViewInfo::CreateOpenInfo(p));
    else _waitStackQueue.Enqueue(ViewInfo::CreateOpenInfo(p));
    StartOpenFromQueue(false);
}

// True means queued, not shown; a later OpenFromQueue run brings the popup back. Without params
// the request is refused before IncomingPopupScreen is raised.
bool PopupManager::Restore(const std::string& contentType, std::any restoreArgs) {
    ViewInfo info = ViewInfo::CreateRestoreInfo(contentType, std::move(restoreArgs));
    if (!info.Params) {
        Log.Error("ATTEMPTED TO RESTORE A POPUP NEVER OPENED BEFORE! THIS IS NOT ALLOWED!");
        return false;
    }
    Log.Debug("REGISTER POPUP FOR RESTORE: " + info.Params->ToString());
    IncomingPopupScreen.Raise();
    _waitStackQueue.Push(std::move(info));
    StartOpenFromQueue(false);
    return true;
}

void PopupManager::StartOpenFromQueue(bool skipAnimations) {
    Platform::Routine routine = OpenFromQueue(skipAnimations, this);
    std::string key = routine.DefaultKey();
    CoroutineController::StartCoroutine(std::move(routine), KavroCoroutine::Key(key), true);
    _openFromQueueCoroutine = std::move(key);
}

Platform::Routine PopupManager::OpenFromQueue(bool skipAnimations, Platform::Ref<PopupManager> self) {
    // Runs on the routine host: before each step, make sure the manager still exists.
    if (!self) co_return;
    for (;;) {
        // The check comes before the wait, so even a request that passes at once opens no earlier
        // than the frame's end.
        const bool ready = ShouldOpen(true);
        co_yield Platform::WaitForEndOfFrame();
        if (!self) co_return;
        if (ready) break;
    }
    if (ActiveView()) co_return; // its close starts the next run

    if (!skipAnimations) {
        PanelManager* panels = Nav::Panel();
        PanelView* panel = panels ? panels->ActivePanelView() : nullptr;
        // A panel still animating postpones the popup: the request stays queued, and
        // OnAllPanelAnimationsFinished starts a run that skips this test.
        if (auto* handler = dynamic_cast<IPanelAnimationsHandler*>(panel); handler && !handler->IsAnimationsFinished()) {
            // Leaves the panel awaited before, so only one panel's animations are waited for at a
            // time.
            if (PanelView* earlier = _animatingPanel.Get())
                if (auto* old = dynamic_cast<IPanelAnimationsHandler*>(earlier))
                    old->AllAnimationsFinished().Unsubscribe(this, &PopupManager::OnAllPanelAnimationsFinished);
            _animatingPanel = panel;
            handler->AllAnimationsFinished().Subscribe(this, &PopupManager::OnAllPanelAnimationsFinished);
            co_return;
        }
    }

    std::optional<ViewInfo> next = _waitStackQueue.Pop();
    if (!next) {
        AllPopupsClosed.Raise();
        co_return;
    }
    if (next->Restore) Restore(*next);
    else Open(next->Params);
}

// Stops Open and Restore before Initialize when the definition isn't a PopupView, because both
// then use ActivePopupView's cast without testing it.
bool PopupManager::IsPopupDefinition(const PopupParamsPtr& p) {
    if (!p || !FindDefinition(p->ContentType)) return true; // Initialize reports these
    return GetPopupView(p->ContentType) != nullptr;
}

ContentBase* PopupManager::Open(PopupParamsPtr p) {
    if (!IsPopupDefinition(p)) return nullptr;
    if (!Initialize(p)) return nullptr;
    p->SortingOrder = CurrentOrder();
    PopupView* view = ActivePopupView();
    return view->OpenPopup(std::move(p)) ? view : nullptr;
}

ContentBase* PopupManager::Restore(const ViewInfo& info) {
    if (!IsPopupDefinition(info.Params)) return nullptr;
    if (!Initialize(info.Params)) return nullptr;
    info.Params->SortingOrder = CurrentOrder();
    PopupView* view = ActivePopupView();
    return view->RestorePopup(info.RestoreArgs) ? view : nullptr;
}

ContentBase* PopupManager::Open(const std::string& contentType, NavigationType navigationType) {
    return Open(std::make_shared<PopupParams>(contentType, navigationType, false, true));
}

// With no active view the name isn't compared. A mismatch only logs, so a late request can't close
// a different popup.
void PopupManager::Close(const std::string& contentType) {
    if (!ActiveView() || CompareActiveContentType(contentType)) {
        Close();
        return;
    }
    Log.Warning("Popup is NOT active: " + contentType);
}

void PopupManager::Close() {
    Log.Debug("Closing...");
    ContentManagerBase::Close();
    if (PopupView* view = ActivePopupView()) {
        Log.Warning("Closing active view...", "Close");
        view->ClosePopup();
    }
}

void PopupManager::CloseNow(const std::string& contentType) {
    if (!ActiveView() || CompareActiveContentType(contentType)) {
        CloseNow();
        return;
    }
    Log.Warning("Popup is NOT active: " + contentType);
}

void PopupManager::CloseNow() {
    Log.Debug("Closing Now!");
    ContentManagerBase::Close();
    if (PopupView* view = ActivePopupView()) {
        Log.Warning("Closing active view Now!", "Close");
        view->ClosePopupNow();
    }
}

void PopupManager::CloseButtonClicked() {
    PopupView* view = ActivePopupView();
    if (!view) {
        Log.Error("ActivePopupView is NULL!");
        return;
    }
    view->CloseButtonClicked();
}

PopupView* PopupManager::GetPopupView(const std::string& contentType) {
    auto* view = dynamic_cast<PopupView*>(FindDefinition(contentType));
    if (!view) Log.Error("Content type " + contentType + " is not defined as a popup!");
    return view;
}

bool PopupManager::ExistsInQueue(const std::string& contentType) const {
    for (const ViewInfo& info : _waitStackQueue)
        if (info.Params && info.Params->ContentType == contentType) return true;
    return false;
}

// The next run waits until after a fixed update; the manager may be gone by then, so the callback
// looks it up again.
void PopupManager::ContentClosed(bool isSuccess) {
    ContentManagerBase::ContentClosed(isSuccess);
    Platform::Ref<PopupManager> self(this);
    CoroutineController::DoAfterFixedUpdate([self] {
        if (PopupManager* manager = self.Get()) manager->StartOpenFromQueue(false);
    });
}

// Serves one opening per subscription; if the new panel blocks too, the run started here
// subscribes again.
void PopupManager::PanelOnOpened(const std::string& /*contentType*/) {
    if (PanelManager* panels = Nav::Panel()) panels->Opened.Unsubscribe(this, &PopupManager::PanelOnOpened);
    StartOpenFromQueue(false);
}

void PopupManager::OnAllPanelAnimationsFinished(bool /*isSkipped*/) {
    if (PanelView* panel = _animatingPanel.Get())
        if (auto* handler = dynamic_cast<IPanelAnimationsHandler*>(panel))
            handler->AllAnimationsFinished().Unsubscribe(this, &PopupManager::OnAllPanelAnimationsFinished);
    _animatingPanel.Reset();
    // True skips only the panel animation test; ShouldOpen and the active popup check still apply.
    StartOpenFromQueue(true);
}

} // namespace KavroNavigation
