#pragma once
// A popup whose content is prepared by a routine before it becomes visible.
//
// When the popup manager opens it (OpenPopup):
//   1. CheckRequiredConditions: false closes the popup through its normal close (the manager sees
//      an ordinary close and moves on) and refuses the open;
//   2. with ShowLoadingOverlay, the loading overlay (LoadingOverlayContentType) opens without
//      animation, through Nav::Overlay();
//   3. a time-limit routine and the content routine InitializeContent() start as keyed routines;
//      the popup stays invisible meanwhile, but it is the manager's active popup;
//   4. when the content routine ends, the loading overlay is closed, and once it has closed the
//      popup opens as any popup does (Opening, opening animation, Opened);
//   5. when WaitTimeInSeconds (-1: no limit) pass first, the info line "Waiting timer has
//      finished. Closing popup!" is logged, the loading overlay is removed and the popup closes
//      without ever having been shown.
// The close button does nothing until the opening animation has finished.
//
// All asynchronous popups share one time-limit routine key: a second one that starts while
// another one prepares gets the routine controller's refusal and has no time limit.
#include <optional>
#include <string>

#include "foundation/DateTime.h"
#include "foundation/KavLog.h"
#include "navigation/PopupView.h"
#include "platform/core/Routine.h"

namespace KavroNavigation {

class AsyncPopupView : public PopupView {
public:
    // The parameters of the current open (built from ordinary popup parameters when the request
    // had no asynchronous ones: no time limit, loading overlay on).
    Models::AsyncPopupParamsPtr PopupParams;

    bool OpenPopup(Models::PopupParamsPtr p) override;
    // Gives up preparing (stops both routines, removes the loading overlay) or closes.
    void ClosePopup() override;
    // As ClosePopup, without animation: a popup still preparing stops preparing and never shows.
    void ClosePopupNow() override;
    void OnOpened() override;
    void CloseButtonClicked() override;

    // Whether the popup can be shown at all; p is absent when the request had no asynchronous
    // parameters. Default: true.
    virtual bool CheckRequiredConditions(Models::AsyncPopupParamsPtr p);
    // Loads the content. Default: waits one frame. Override it as a member routine (parameters by
    // value, no capturing lambda as a coroutine); it runs on the hidden routine host, so check
    // that the view is still alive after each wait when it may be destroyed meanwhile.
    virtual Platform::Routine InitializeContent();

    static void DeclareFields(Platform::FieldList<AsyncPopupView>& f) { f.Inherit<PopupView>(); }

    bool IsContentInitialized() const { return _contentInitialized; }
    bool IsPopupOpened() const { return _popupOpened; }

    static constexpr float TimerCheckSeconds = 0.1f;

private:
    // Both run on the hidden routine host, so they check the view is still there before each step.
    Platform::Routine WaitTimer(Platform::Ref<AsyncPopupView> self);
    static Platform::Routine RunContent(Platform::Ref<AsyncPopupView> self, Platform::Routine content);
    void OnContentInitialized(bool stopped);
    void OnLoadingPopupClosed(const std::string& contentType);
    void StopWaitTimer();
    void StopContentInitialization();
    // Ends what an open started and the popup has not shown yet: the content routine, the time
    // limit, the wait for the loading overlay to go, and our own loading overlay.
    void CancelPreparation();

    std::optional<std::string> _contentInitializationCoroutine; // keys of the routines we started
    std::optional<std::string> _waitTimerCoroutine;
    bool _contentInitialized = false;
    bool _popupOpened = false;
    KavroUtils::DateTime _toBeClosedAt;
    KavroLog::KavLog _log{"AsyncPopupView", KavroLog::DebugLevels::Info};
};

} // namespace KavroNavigation
