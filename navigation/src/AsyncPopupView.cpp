/*
 * Prepares a popup's content while its object stays inactive, and shows it only once that content
 * is ready. Opening starts two keyed routines, one that runs the content step by step and one that
 * watches a deadline, optionally behind a loading overlay. When the content ends first, the timer
 * is stopped, the overlay is closed, and its Closed event leads to the actual opening. When the
 * deadline passes first, the popup is closed instead. Two flags, content ready and popup opened,
 * tell the closing methods how much preparation is left to undo.
 */
#include "navigation/AsyncPopupView.h"

#include "NavigationClock.h"
#include "foundation/CoroutineController.h"
#include "navigation/Nav.h"

namespace KavroNavigation {

using KavroCoroutine::CoroutineController;

bool AsyncPopupView::OpenPopup(Models::PopupParamsPtr p) {
    if (!p) return false;
    _contentInitialized = false;
    _popupOpened = false;

    Models::AsyncPopupParamsPtr asyncParams = std::dynamic_pointer_cast<Models::AsyncPopupParams>(p);
    // Plain popup parameters are copied into asynchronous ones without a time limit, so later
    // steps can rely on PopupParams being set.
    PopupParams = asyncParams ? asyncParams : std::make_shared<Models::AsyncPopupParams>(*p, Models::AsyncPopupParams::NoTimeLimit);
    Initialize(PopupParams); // the object stays inactive until the content is ready

    // Receives the cast result, so an override gets null when the caller passed plain popup
    // parameters.
    if (!CheckRequiredConditions(asyncParams)) {
        Close();
        return false;
    }

    if (PopupParams->ShowLoadingOverlay)
        if (OverlayManager* overlays = Nav::Overlay())
            overlays->Open(std::make_shared<Models::OverlayParams>(PopupParams->LoadingOverlayContentType, false, false, false));

    // A wait time of 10 puts the deadline ten seconds from now; without a limit it is MaxValue,
    // which the timer's comparison can't exceed.
    _toBeClosedAt = PopupParams->WaitTimeInSeconds == Models::AsyncPopupParams::NoTimeLimit
                        ? KavroUtils::DateTime::MaxValue
                        : Detail::UtcNow().AddSeconds(PopupParams->WaitTimeInSeconds);

    // Every asynchronous popup uses the same time-limit key; while another one holds it, the
    // controller refuses this start and the popup has no time limit.
    Platform::Routine timer = WaitTimer(this);
    const std::string timerKey = timer.DefaultKey();
    // Must be read before the start, because afterwards the key would be running either way. The
    // key is kept only when it was free, so this view never stops a timer held by another popup.
    const bool timerFree = !CoroutineController::IsCoroutineRunning(timerKey);
    CoroutineController::StartCoroutine(std::move(timer), KavroCoroutine::Key(timerKey), false);
    _waitTimerCoroutine = timerFree ? std::optional<std::string>(timerKey) : std::nullopt;

    Platform::Routine content = InitializeContent();
    const std::string contentKey = content.DefaultKey();
    const bool contentFree = !CoroutineController::IsCoroutineRunning(contentKey);
    const Platform::Ref<AsyncPopupView> self(this);
    CoroutineController::StartCoroutine(RunContent(self, std::move(content)), KavroCoroutine::Key(contentKey), false,
                                        [self](bool stopped) {
                                            if (AsyncPopupView* view = self.Get()) view->OnContentInitialized(stopped);
                                        });
    _contentInitializationCoroutine = contentFree ? std::optional<std::string>(contentKey) : std::nullopt;
    return true;
}

bool AsyncPopupView::CheckRequiredConditions(Models::AsyncPopupParamsPtr /*p*/) { return true; }

Platform::Routine AsyncPopupView::InitializeContent() { co_yield nullptr; }

// Steps the content by hand and passes on each of its waits, testing self before every step so
// that content of a destroyed view is not resumed.
Platform::Routine AsyncPopupView::RunContent(Platform::Ref<AsyncPopupView> self, Platform::Routine content) {
    while (self && content.MoveNext()) {
        Platform::WaitInstruction wait = std::move(content.Current());
        co_yield std::move(wait);
    }
}

Platform::Routine AsyncPopupView::WaitTimer(Platform::Ref<AsyncPopupView> self) {
    while (self) {
        // Tested once per TimerCheckSeconds of real time, so the close can come up to about one
        // interval after the deadline.
        if (Detail::UtcNow() > _toBeClosedAt) {
            _log.Info("Waiting timer has finished. Closing popup!");
            ClosePopup();
            co_return;
        }
        co_yield Platform::WaitForSecondsRealtime(TimerCheckSeconds);
    }
}

void AsyncPopupView::StopWaitTimer() {
    if (_waitTimerCoroutine && CoroutineController::IsCoroutineRunning(*_waitTimerCoroutine))
        CoroutineController::StopCoroutine(*_waitTimerCoroutine);
    _waitTimerCoroutine.reset();
}

void AsyncPopupView::StopContentInitialization() {
    if (_contentInitializationCoroutine && CoroutineController::IsCoroutineRunning(*_contentInitializationCoroutine))
        CoroutineController::StopCoroutine(*_contentInitializationCoroutine);
    _contentInitializationCoroutine.reset();
}

void AsyncPopupView::OnContentInitialized(bool stopped) {
    if (stopped) return;
    _contentInitializationCoroutine.reset();
    StopWaitTimer();
    _contentInitialized = true;
    OverlayManager* overlays = Nav::Overlay();
    // With no overlay to wait for, the handler is called directly, with the type its own check
    // expects.
    if (!PopupParams->ShowLoadingOverlay || !overlays || !overlays->ActiveView()) {
        OnLoadingPopupClosed(PopupParams->LoadingOverlayContentType);
        return;
    }
    // Subscribing comes first because the loading overlay was opened without animation and so
    // reports Closed within the Close call.
    overlays->Closed.Subscribe(this, &AsyncPopupView::OnLoadingPopupClosed);
    overlays->Close();
}

void AsyncPopupView::OnLoadingPopupClosed(const std::string& contentType) {
    // Another overlay's close is ignored and the subscription stays in place.
    if (contentType != PopupParams->LoadingOverlayContentType) return;
    if (OverlayManager* overlays = Nav::Overlay()) overlays->Closed.Unsubscribe(this, &AsyncPopupView::OnLoadingPopupClosed);
    if (!_contentInitialized) return;
    Open(Models::PopupParamsPtr(PopupParams));
    SetCloseButtonVisibility(false);
    OpeningAnimation();
}

void AsyncPopupView::OnOpened() {
    PopupView::OnOpened();
    _popupOpened = true;
}

void AsyncPopupView::CloseButtonClicked() {
    if (!_popupOpened) return;
    PopupView::CloseButtonClicked();
}

void AsyncPopupView::CancelPreparation() {
    OverlayManager* overlays = Nav::Overlay();
    // Content ready and the loading overlay still closing: its Closed must not show us later.
    if (overlays) overlays->Closed.Unsubscribe(this, &AsyncPopupView::OnLoadingPopupClosed);
    // From here on both routines are finished with and the overlay has already been asked to
    // close.
    if (_contentInitialized) return;
    StopContentInitialization();
    StopWaitTimer();
    // Only our own loading overlay: a popup without one must not close someone else's.
    if (overlays && PopupParams && PopupParams->ShowLoadingOverlay &&
        overlays->CompareActiveContentType(PopupParams->LoadingOverlayContentType))
        overlays->Close(); // opened without animation: gone at once
}

void AsyncPopupView::ClosePopup() {
    if (!_popupOpened) CancelPreparation();
    Close();
    _contentInitialized = false;
}

void AsyncPopupView::ClosePopupNow() {
    if (!_popupOpened) CancelPreparation();
    // Cleared before the base call, which reports the popup closed before it returns.
    _contentInitialized = false;
    PopupView::ClosePopupNow();
}

} // namespace KavroNavigation
