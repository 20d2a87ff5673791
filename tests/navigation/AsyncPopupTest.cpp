/*
 * Drives an asynchronous popup from request to visible, timed out or cancelled, one simulated
 * frame at a time. The fixture puts one such popup, a plain one and a loading overlay under the
 * managers, and writes overlay events and the popup's own Opening into one list, so their relative
 * order can be checked. Tests set the content duration before the request, because preparation
 * starts in the frame that Request steps. Outcomes are read from the managers, the captured log
 * and the coroutine keys.
 */
#include "NavigationTestSupport.h"

#include <optional>

#include "foundation/CoroutineController.h"

using namespace NavTest;
using KavroCoroutine::CoroutineController;
using Platform::LogChannel;

namespace {

// Tests compare this with captured log text, so it has to match the popup's message character for
// character.
const std::string TimeoutLine = "[AsyncPopupView] : Waiting timer has finished. Closing popup!";
const std::string TimerKey = "AsyncPopupViewWaitTimer";

class AsyncPopupTest : public NavigationFixture {
protected:
    // The base set-up has to run first, since it creates the managers used here. Start-up gets one
    // frame, and the capture is cleared last so that lines logged until then cannot satisfy or
    // spoil a later log check.
    void SetUp() override {
        NavigationFixture::SetUp();
        shop = AddPopup<TestAsyncPopup>("Shop", true);
        AddPopup("Next");
        loading = AddOverlay("LoadingOverlay");
        RecordManagerEvents(*overlays, overlayEvents);
        shop->Opening.Subscribe([this] {
            ++shopShown;
            overlayEvents.push_back("Shop shown");
        });
        StepFrames(1);
        capture.Clear();
    }
    // An ASSERT inside a helper only leaves the helper, so a test carries on after a failure here.
    void Request(int waitSeconds, bool showLoadingOverlay = true) {
        popups->Register(std::make_shared<AsyncPopupParams>("Shop", waitSeconds, showLoadingOverlay));
        StepFrames(1); // the manager opens it
        ASSERT_EQ(popups->ActiveView(), shop);
    }
    TestAsyncPopup* shop = nullptr;
    OverlayView* loading = nullptr;
    std::vector<std::string> overlayEvents;
    int shopShown = 0;
};

} // namespace

TEST_F(AsyncPopupTest, ContentWithinTheLimitShowsThePopupAfterTheLoadingOverlayHasGone) {
    shop->contentSeconds = 0.5f;
    Request(2);
    EXPECT_FALSE(IsOpen(shop)); // preparing, invisible
    EXPECT_TRUE(IsOpen(loading));
    EXPECT_EQ(overlays->ActiveView(), loading);
    EXPECT_FALSE(overlays->ActiveOverlayView()->OverlayParams->AnimationEnabled);
    EXPECT_TRUE(CoroutineController::IsCoroutineRunning(TimerKey));

    const std::optional<int> frames = StepFramesUntil([&] { return shopShown > 0; });
    ASSERT_TRUE(frames);
    // Half a second is 30 frames of 1/60 s. The tolerance of three frames accepts roughly 27 to
    // 33, which leaves room for frames spent on starting and finishing the routines.
    EXPECT_NEAR(*frames * Frame, 0.5f, 3 * Frame);
    EXPECT_FALSE(IsOpen(loading));
    // Stops the test before the index below could wrap around on a list with fewer than two
    // entries.
    ASSERT_GE(overlayEvents.size(), 2u);
    EXPECT_EQ(overlayEvents[overlayEvents.size() - 2], "Closed:LoadingOverlay"); // then the popup became visible
    EXPECT_EQ(overlayEvents.back(), "Shop shown");
    EXPECT_FALSE(CoroutineController::IsCoroutineRunning(TimerKey));
    EXPECT_TRUE(shop->IsContentInitialized());
    StepSeconds(PopupView::OpeningSeconds);
    EXPECT_TRUE(shop->IsPopupOpened());
    // Three more seconds go well past the limit of 2, so a timer that was still running would have
    // logged its line by now.
    StepSeconds(3);
    EXPECT_FALSE(capture.Contains(TimeoutLine));
    EXPECT_EQ(popups->ActiveView(), shop);
}

TEST_F(AsyncPopupTest, SlowContentTimesOutWithoutEverShowingThePopup) {
    shop->contentSeconds = 5;
    Request(1);
    // Just past the limit of 1 s and far short of the 5 s the content needs, so only the timer can
    // have ended the wait.
    StepSeconds(1.1f);
    EXPECT_TRUE(Logged(LogChannel::Info, TimeoutLine));
    EXPECT_EQ(overlays->ActiveView(), nullptr);
    EXPECT_FALSE(IsOpen(loading));
    EXPECT_FALSE(CoroutineController::IsCoroutineRunning(TimerKey));
    EXPECT_FALSE(CoroutineController::IsCoroutineRunning("TestAsyncPopupInitializeContent"));
    StepSeconds(PopupView::ClosingSeconds);
    EXPECT_EQ(popups->ActiveView(), nullptr); // an ordinary close for the manager
    // Carries the clock beyond the 5 s of content, so a preparation that had survived the timeout
    // would show the popup here.
    StepSeconds(5);
    EXPECT_EQ(shopShown, 0);
    EXPECT_EQ(Count(LogChannel::Info, TimeoutLine), 1u);
}

TEST_F(AsyncPopupTest, WithoutTimeLimitItWaitsForTheContent) {
    shop->contentSeconds = 20;
    Request(AsyncPopupParams::NoTimeLimit);
    StepSeconds(15);
    EXPECT_FALSE(capture.Contains(TimeoutLine));
    EXPECT_EQ(shopShown, 0);
    EXPECT_EQ(popups->ActiveView(), shop);
    // About 5 of the 20 seconds are left, or 300 frames; the cap of 400 leaves a margin.
    EXPECT_TRUE(StepFramesUntil([&] { return shopShown > 0; }, 400));
}

TEST_F(AsyncPopupTest, WithoutLoadingOverlayItShowsAsSoonAsTheContentEnds) {
    // Opened by the test and not by the popup, so the popup must neither wait for it nor close it.
    overlays->Open(std::make_shared<OverlayParams>("LoadingOverlay", false, true, false)); // someone else's
    shop->contentSeconds = 0.25f;
    Request(3, false);
    const std::optional<int> frames = StepFramesUntil([&] { return shopShown > 0; });
    ASSERT_TRUE(frames);
    EXPECT_NEAR(*frames * Frame, 0.25f, 3 * Frame);
    EXPECT_EQ(overlays->ActiveView(), loading); // left alone
}

TEST_F(AsyncPopupTest, CloseButtonWorksOnlyOnceTheOpeningAnimationHasFinished) {
    shop->contentSeconds = 0.1f;
    Request(3);
    ASSERT_TRUE(StepFramesUntil([&] { return shopShown > 0; }));
    shop->SetCloseButtonVisibility(true); // even a visible button is ignored while opening
    shop->CloseButton->onClick.Raise();
    // Had the early click started a close, the popup would be gone after this wait.
    StepSeconds(PopupView::ClosingSeconds);
    EXPECT_EQ(popups->ActiveView(), shop);
    StepSeconds(PopupView::OpeningSeconds);
    shop->CloseButton->onClick.Raise();
    StepSeconds(PopupView::ClosingSeconds);
    EXPECT_EQ(popups->ActiveView(), nullptr);
}

TEST_F(AsyncPopupTest, FailedConditionsCloseNormallyAndTheNextPopupFollows) {
    shop->conditionsMet = false;
    // Registering by name passes no asynchronous parameters, so the conditions check receives null
    // and the flag asserted below stays false.
    popups->Register("Shop", NavigationType::Queue); // ordinary parameters
    popups->Register("Next", NavigationType::Queue);
    StepFrames(1);
    EXPECT_FALSE(shop->conditionsSawAsyncParams);
    EXPECT_EQ(overlays->ActiveView(), nullptr); // nothing prepared
    EXPECT_TRUE(StepFramesUntil([&] { return popups->CompareActiveContentType("Next"); }, 60));
    EXPECT_EQ(shopShown, 0);
    // The view got asynchronous parameters of its own: no limit, loading overlay on.
    ASSERT_NE(shop->PopupParams, nullptr);
    EXPECT_EQ(shop->PopupParams->WaitTimeInSeconds, AsyncPopupParams::NoTimeLimit);
    EXPECT_TRUE(shop->PopupParams->ShowLoadingOverlay);
}

TEST_F(AsyncPopupTest, DestroyedWhilePreparingStopsQuietly) {
    shop->contentSeconds = 1;
    Request(3);
    Platform::Destroy(&shop->GetGameObject());
    // Four seconds cover both the 1 s of content and the limit of 3 s, so either routine would
    // have reached its end if it were still running.
    StepSeconds(4);
    EXPECT_FALSE(CoroutineController::IsCoroutineRunning(TimerKey));
    EXPECT_FALSE(CoroutineController::IsCoroutineRunning("TestAsyncPopupInitializeContent"));
    EXPECT_FALSE(capture.Contains(TimeoutLine));
}

TEST_F(AsyncPopupTest, CloseNowWhilePreparingCancelsThePopupForGood) {
    PopupView* next = popups->GetPopupView("Next");
    std::vector<std::string> popupEvents;
    RecordManagerEvents(*popups, popupEvents);
    shop->contentSeconds = 0.5f;
    Request(3);
    // Cancelling has to take effect within this call: the overlay and both coroutines are checked
    // without stepping a frame.
    popups->CloseNow();
    EXPECT_FALSE(IsOpen(loading));
    EXPECT_FALSE(CoroutineController::IsCoroutineRunning("TestAsyncPopupInitializeContent"));
    EXPECT_FALSE(CoroutineController::IsCoroutineRunning(TimerKey));

    popups->Register("Next", NavigationType::Queue);
    ASSERT_TRUE(StepFramesUntil([&] { return popups->CompareActiveContentType("Next"); }, 10));
    StepSeconds(2); // past the time the content would have taken
    EXPECT_EQ(shopShown, 0); // no ghost over the next popup
    EXPECT_FALSE(IsOpen(shop));
    EXPECT_EQ(popups->ActiveView(), next);
    // One event exactly: a late finish of the cancelled popup must not make the manager open the
    // next one again.
    EXPECT_EQ(std::count(popupEvents.begin(), popupEvents.end(), "Opened:Next"), 1);
}
