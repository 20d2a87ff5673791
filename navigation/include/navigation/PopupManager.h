#pragma once
// Opens popups one at a time from a wait list.
//
//   Nav::Popup()->Register("RatePopup", NavigationType::Queue);   // behind everything waiting
//   Nav::Popup()->Register("UpdateRequiredPopup", NavigationType::Stack);  // ahead of everything
//   Nav::Popup()->Restore("RatePopup", args);   // bring back the last open, ahead of everything
//
// A request never opens within the call. Each request (and each close, one fixed-update interval
// of real time later) starts the open-from-queue routine, a keyed routine on the hidden routine
// host that replaces its running instance. The routine checks once per frame, at the end of the
// frame, whether the front entry may open:
//   - ShouldOpenPopup (master switch) must be true;
//   - no popup is active (the next start comes when it closes);
//   - the active panel's blacklist must not block it. A panel listed in the blacklist blocks every
//     popup that its list does not name; a panel without an entry blocks nothing. A blocked
//     request waits at the stack end for the next panel that reports Opened. ForceShow at the
//     front skips the blacklist tests (not the master switch);
//   - an active panel that implements IPanelAnimationsHandler must have finished its animations.
// Then the front entry opens (or is restored), its SortingOrder stamped with CurrentOrder (the
// sorting order of the canvas on this object + 5). With an empty wait list it raises
// AllPopupsClosed instead: the wait list emptied after the last close.
//
// Refusals leave the wait list unchanged and raise no event (logger "PopupManager"):
//   second request of a type in the no-duplicate list, waiting or open:
//       "Same content with type <type> exists in queue. Discarding..."
//   restore of a popup never opened: "ATTEMPTED TO RESTORE A POPUP NEVER OPENED BEFORE! THIS IS NOT ALLOWED!"
//   Close(type) of another type than the active one: warning "Popup is NOT active: <type>"
//   CloseButtonClicked while idle: "ActivePopupView is NULL!"
// A waiting entry whose type is not defined is taken from the list and dropped with "Content
// Definition could NOT be found!"; the entries behind it wait for the next start.
#include <any>
#include <cstdint>
#include <optional>
#include <string>

#include "navigation/ContentManagerBase.h"
#include "navigation/ListContainer.h"
#include "navigation/PopupView.h"
#include "navigation/StackQueue.h"
#include "navigation/ViewInfo.h"
#include "platform/core/Routine.h"

namespace KavroNavigation {

class PanelView;

class PopupManager : public ContentManagerBase {
public:
    // Raised when a request is accepted into the wait list.
    Platform::Event<> IncomingPopupScreen;
    // Raised when the open-from-queue routine finds the wait list empty.
    Platform::Event<> AllPopupsClosed;
    // Master switch: while false, waiting popups stay in the wait list.
    bool ShouldOpenPopup = true;

    // Requests a popup with PopupParams(contentType, navigationType, forceShow false, background on).
    void Register(const std::string& contentType, Models::NavigationType navigationType);
    // Requests a popup. A request that is blocked on the active panel, or that could not open now,
    // is moved to the stack end (the caller's p->NavigationType becomes Stack).
    void Register(Models::PopupParamsPtr popupToBeOpened);
    // Re-shows a popup with the parameters of its last open, ahead of everything waiting; no
    // duplicate, blacklist or readiness test. False when it was never opened.
    bool Restore(const std::string& contentType, std::any restoreArgs = {});
    // Whether the front entry may open now (see above). With shouldRegisterForPanelOpen, a blocked
    // front entry makes the manager wait for the panel manager's next Opened.
    bool ShouldOpen(bool shouldRegisterForPanelOpen);
    // Opens at once, past the wait list and every test.
    ContentBase* Open(const std::string& contentType, Models::NavigationType navigationType);
    // Closes the active popup when it has this type (or when none is active).
    void Close(const std::string& contentType);
    // Raises Closing and closes the active popup with its closing animation.
    void Close() override;
    void CloseNow(const std::string& contentType);
    // As Close, without animation.
    void CloseNow();
    void CloseButtonClicked();
    // The popup view defined for a type; nullptr (and "Content type <type> is not defined as a
    // popup!") when there is none.
    PopupView* GetPopupView(const std::string& contentType);
    void EmptyQueue() { _waitStackQueue.Clear(); }
    bool ExistsInQueue(const std::string& contentType) const;
    bool IsQueueStackEmpty() const { return _waitStackQueue.Count() == 0; }
    PopupView* ActivePopupView() const;
    int32_t CurrentOrder() const { return _parentOrder + SortingOrderOffset; }
    // The wait list, front (next to open) to back.
    const StackQueue<ViewInfo>& WaitList() const { return _waitStackQueue; }

    void ContentClosed(bool isSuccess) override;

    static constexpr int32_t SortingOrderOffset = 5;

    static void DeclareFields(Platform::FieldList<PopupManager>& f);

protected:
    void Start() override;

    bool IsBlacklisted(const Models::PopupParamsPtr& p) const;
    bool IsBlacklistedType(const std::string& popupType) const;
    // self: the routine runs on the hidden host and may outlive the manager.
    Platform::Routine OpenFromQueue(bool skipAnimations, Platform::Ref<PopupManager> self);
    ContentBase* Open(Models::PopupParamsPtr p);
    ContentBase* Restore(const ViewInfo& info);
    void PanelOnOpened(const std::string& contentType);
    void OnAllPanelAnimationsFinished(bool isSkipped);

    KavroLog::KavLog Log{"PopupManager", KavroLog::DebugLevels::Info};

    PanelBlackListDictionary _panelBlackListDictionary;
    ListContainer _noDuplicateList;

private:
    void StartOpenFromQueue(bool skipAnimations);
    void RegisterForPanelOpen();
    // False (with the error line) when the type's view is no popup view.
    bool IsPopupDefinition(const Models::PopupParamsPtr& p);

    StackQueue<ViewInfo> _waitStackQueue;
    std::optional<std::string> _openFromQueueCoroutine; // key of the routine started last
    Platform::Ref<PanelView> _animatingPanel;           // whose AllAnimationsFinished we wait for
    int32_t _parentOrder = 0;
};

} // namespace KavroNavigation
