/*
 * Covers the popup manager's wait list: when a registered popup opens, in what order, and what
 * holds it back. A request first lands in the list, and a coroutine takes it out once nothing
 * blocks it, which is why tests step frames between registering and checking. Stack requests go to
 * the front and queued ones to the back, while a direct open skips the list. The fixture counts
 * the manager's events and records each opening, so order and repetition can be checked at the end
 * of a test.
 */
#include "NavigationTestSupport.h"

#include <optional>

#include "foundation/CoroutineController.h"

using namespace NavTest;
using Platform::LogChannel;

namespace {

class PopupManagerTest : public NavigationFixture {
protected:
    void SetUp() override {
        NavigationFixture::SetUp();
        // Each popup is defined under its own letter and kept in the map, so tests can compare the
        // active view with the exact object.
        for (const char* type : {"X", "A", "B", "S", "F"}) views[type] = AddPopup(type, true);
        popups->Opening.Subscribe([this](const std::string& t) { opened.push_back(t); });
        popups->AllPopupsClosed.Subscribe([this] { ++allClosed; });
        popups->IncomingPopupScreen.Subscribe([this] { ++incoming; });
        // Lets start-up finish, then drops its log lines so that the checks on warnings and errors
        // see only what the test causes.
        StepFrames(1); // start-up
        capture.Clear();
    }
    // Hands back the same object the manager received, so a test can see what the manager wrote
    // into it, such as the order or a changed navigation type.
    PopupParamsPtr Request(const std::string& type, NavigationType navigation, bool forceShow = false) {
        auto p = std::make_shared<PopupParams>(type, navigation, forceShow, true);
        popups->Register(p);
        return p;
    }
    // Gives an empty string when nothing is active, so it can be compared without a null check.
    std::string ActiveType() const { return popups->ActiveView() ? popups->ActiveView()->ContentType : ""; }

    std::map<std::string, PopupView*> views;
    std::vector<std::string> opened;
    int allClosed = 0;
    int incoming = 0;
};

} // namespace

TEST_F(PopupManagerTest, QueuedRequestOpensAfterTheRoutinesFirstEndOfFrameWait) {
    PopupParamsPtr p = Request("A", NavigationType::Queue);
    // Raised during Register itself, before any frame has passed and before the popup opens.
    EXPECT_EQ(incoming, 1);
    EXPECT_EQ(popups->ActiveView(), nullptr);
    EXPECT_FALSE(popups->IsQueueStackEmpty());
    StepFrames(1);
    EXPECT_EQ(popups->ActivePopupView(), views["A"]);
    EXPECT_TRUE(IsOpen(views["A"]));
    // Opening takes the entry off the wait list; it does not stay there while the popup is shown.
    EXPECT_TRUE(popups->IsQueueStackEmpty());
    EXPECT_EQ(p->NavigationType, NavigationType::Queue);
    EXPECT_EQ(p->SortingOrder, 15); // canvas order 10 + 5
    EXPECT_EQ(popups->CurrentOrder(), 15);
}

// With X open, A and B join the back and S the front, so the list reads S, A, B and is served in
// that order.
TEST_F(PopupManagerTest, StackEntryOpensFirstThenQueuedOnesInOrderEachAfterTheLastClosed) {
    Request("X", NavigationType::Queue);
    StepFrames(1);
    ASSERT_EQ(ActiveType(), "X");
    PopupParamsPtr a = Request("A", NavigationType::Queue);
    PopupParamsPtr b = Request("B", NavigationType::Queue);
    PopupParamsPtr s = Request("S", NavigationType::Stack);
    EXPECT_EQ(a->NavigationType, NavigationType::Queue); // requests made while a popup is open keep their end
    StepFrames(10);
    EXPECT_EQ(ActiveType(), "X");

    std::vector<int> gaps;
    for (int i = 0; i < 4; ++i) {
        popups->CloseNow();
        EXPECT_EQ(popups->ActiveView(), nullptr);
        // The fourth close has no successor, so only three gaps are measured.
        if (i == 3) break;
        const std::optional<int> frames = StepFramesUntil([&] { return popups->ActiveView() != nullptr; });
        ASSERT_TRUE(frames) << "no popup followed close " << i;
        gaps.push_back(*frames);
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"X", "S", "A", "B"}));
    // The next popup must not follow sooner than one fixed time step after the close. Frames are
    // converted to seconds for the comparison.
    for (int gap : gaps) EXPECT_GE(gap * Frame, Platform::Time::FixedDeltaTime()) << gap;
    // The last close alone does not raise the event; it comes some frames later, when the list is
    // found empty, and only once.
    EXPECT_EQ(allClosed, 0);
    StepFrames(5);
    EXPECT_EQ(allClosed, 1); // the wait list emptied after the last close
    EXPECT_EQ(opened.size(), 4u);
}

TEST_F(PopupManagerTest, MasterSwitchHoldsTheWaitListAndForceShowDoesNotOverrideIt) {
    popups->ShouldOpenPopup = false;
    PopupParamsPtr a = Request("A", NavigationType::Queue);
    PopupParamsPtr f = Request("F", NavigationType::Queue, true);
    // A queued request that cannot open right away is moved to the front end. F is registered
    // after A and so comes out before it.
    EXPECT_EQ(a->NavigationType, NavigationType::Stack); // could not open now
    StepFrames(30);
    EXPECT_EQ(popups->ActiveView(), nullptr);
    // The waiting routine polls this switch, so setting it is enough to release the list within
    // two frames.
    popups->ShouldOpenPopup = true; // no new request needed
    StepFrames(2);
    EXPECT_EQ(ActiveType(), "F");
    popups->CloseNow();
    EXPECT_TRUE(StepFramesUntil([&] { return ActiveType() == "A"; }, 10));
}

TEST_F(PopupManagerTest, CloseByTypeOnlyClosesTheActiveType) {
    popups->Close("X"); // nothing active: the plain close, which only logs its debug line
    EXPECT_TRUE(Lines(LogChannel::Warning).empty());

    Request("A", NavigationType::Queue);
    StepFrames(1);
    popups->Close("X");
    EXPECT_TRUE(Logged(LogChannel::Warning, "[PopupManager] : Popup is NOT active: X"));
    // Longer than a close would take, so a request for the wrong type would have shown its effect
    // on A.
    StepSeconds(1);
    EXPECT_EQ(ActiveType(), "A");

    popups->Close("A");
    EXPECT_TRUE(Logged(LogChannel::Warning, "[PopupManager] [Close]: Closing active view..."));
    EXPECT_EQ(ActiveType(), "A"); // until its closing animation ends
    StepSeconds(PopupView::ClosingSeconds);
    EXPECT_EQ(popups->ActiveView(), nullptr);

    Request("B", NavigationType::Queue);
    ASSERT_TRUE(StepFramesUntil([&] { return ActiveType() == "B"; }, 5));
    // The immediate close skips the animation, so the active view is gone without stepping a
    // frame.
    popups->CloseNow("B");
    EXPECT_TRUE(Logged(LogChannel::Warning, "[PopupManager] [Close]: Closing active view Now!"));
    EXPECT_EQ(popups->ActiveView(), nullptr);
}

TEST_F(PopupManagerTest, RestoreNeedsAnEarlierOpenAndComesBackAheadOfEverything) {
    EXPECT_FALSE(popups->Restore("A", 7));
    EXPECT_TRUE(Logged(LogChannel::Error, "[PopupManager] : ATTEMPTED TO RESTORE A POPUP NEVER OPENED BEFORE! THIS IS NOT ALLOWED!"));
    // A refused restore leaves no trace: no incoming event, and nothing added to the wait list.
    EXPECT_EQ(incoming, 0);
    EXPECT_TRUE(popups->IsQueueStackEmpty());

    PopupParamsPtr first = Request("A", NavigationType::Queue);
    StepFrames(1);
    Request("B", NavigationType::Stack);
    Request("S", NavigationType::Stack);
    // Registered last and placed ahead of both stack entries, so it must be the next to open after
    // the close.
    ASSERT_TRUE(popups->Restore("A", 7));
    popups->CloseNow();
    EXPECT_TRUE(StepFramesUntil([&] { return popups->ActiveView() != nullptr; }));
    EXPECT_EQ(ActiveType(), "A");
    // Compares pointers: the restored popup gets the very parameters object of its first opening
    // and not a fresh copy.
    EXPECT_EQ(popups->ActiveParams(), first);
    EXPECT_EQ(views["A"]->Params(), first);
    EXPECT_EQ(opened, (std::vector<std::string>{"A", "A"}));
}

// The unknown popup uses up its turn: it is removed and logged, and the routine ends without
// trying the next entry. A stays in the list until another Register starts the routine again, and
// then opens ahead of B, which was queued after it.
TEST_F(PopupManagerTest, UndefinedWaitingPopupIsDroppedAndTheOnesBehindWaitForTheNextStart) {
    Request("Nope", NavigationType::Queue);
    Request("A", NavigationType::Queue);
    StepFrames(3);
    EXPECT_TRUE(Logged(LogChannel::Error, "[ContentManagerBase] : Content Definition could NOT be found!"));
    EXPECT_EQ(popups->ActiveView(), nullptr);
    EXPECT_TRUE(popups->ExistsInQueue("A"));
    EXPECT_FALSE(popups->ExistsInQueue("Nope"));
    Request("B", NavigationType::Queue); // the next start
    StepFrames(1);
    EXPECT_EQ(ActiveType(), "A");
}

TEST_F(PopupManagerTest, DirectOpenBypassesTheWaitList) {
    Request("A", NavigationType::Queue);
    StepFrames(1);
    // Returns the view at once, although A is still active and no frame has been stepped.
    ASSERT_EQ(popups->Open("B", NavigationType::Queue), views["B"]);
    EXPECT_EQ(ActiveType(), "B");
    EXPECT_TRUE(IsOpen(views["B"]));
}

TEST_F(PopupManagerTest, CloseButtonClosesTheActivePopupOnceItHasOpened) {
    // With nothing active the click is reported as an error and otherwise has no effect.
    popups->CloseButtonClicked();
    EXPECT_TRUE(Logged(LogChannel::Error, "[PopupManager] : ActivePopupView is NULL!"));

    Request("A", NavigationType::Queue);
    StepFrames(1);
    popups->CloseButtonClicked(); // hidden while opening: ignored
    // The early click must leave no delayed close behind, so the popup is checked again after its
    // whole opening time.
    StepSeconds(PopupView::OpeningSeconds);
    EXPECT_TRUE(IsOpen(views["A"]));
    views["A"]->CloseButton->onClick.Raise();
    StepSeconds(PopupView::ClosingSeconds);
    EXPECT_EQ(popups->ActiveView(), nullptr);
    EXPECT_FALSE(IsOpen(views["A"]));
}

TEST_F(PopupManagerTest, WaitsForThePanelsEntranceAnimations) {
    auto* panel = AddView<AnimatedPanel>(panels, "Shop", panelRoot);
    panels->Open("Shop");
    Request("A", NavigationType::Queue);
    // Ten frames, where a request normally opens after one, show that the unfinished panel is what
    // holds the popup back.
    StepFrames(10);
    EXPECT_EQ(popups->ActiveView(), nullptr);
    panel->Finish();
    StepFrames(1);
    EXPECT_EQ(ActiveType(), "A");
}

// The coroutine is looked up by key in a static controller, so its state can still be queried
// after the manager has been destroyed. With the switch on, the routine would open A and end by
// itself, and the test would prove nothing.
TEST_F(PopupManagerTest, RoutineStopsWithTheManager) {
    popups->ShouldOpenPopup = false; // keeps the routine polling
    Request("A", NavigationType::Queue);
    StepFrames(2);
    ASSERT_TRUE(KavroCoroutine::CoroutineController::IsCoroutineRunning("PopupManagerOpenFromQueue"));
    Platform::Destroy(root);
    StepFrames(3); // the polling routine finds the manager gone
    EXPECT_EQ(Nav::Popup(), nullptr);
    EXPECT_FALSE(KavroCoroutine::CoroutineController::IsCoroutineRunning("PopupManagerOpenFromQueue"));
}
