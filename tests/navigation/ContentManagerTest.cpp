/*
 * Exercises the panel, overlay and popup managers through their common life cycle: open, report
 * events, close, and refuse what cannot be done. Requests go in by content type or by a parameter
 * object, and the tests compare the returned view, the active view, the recorded event strings and
 * the captured log lines. Timing is part of what is checked: some operations finish inside the
 * call, while panel changes and animated overlay closes need stepped frames. The fixture clears
 * the log after start-up, so a test sees just the lines it caused.
 */
#include "NavigationTestSupport.h"

using namespace NavTest;
using Platform::LogChannel;

namespace {

class ContentManagerTest : public NavigationFixture {
protected:
    void SetUp() override {
        NavigationFixture::SetUp();
        menu = AddPanel("MainMenuPanel");
        game = AddPanel("InGamePanel");
        shop = AddPanel("ShopPanel", true);
        loading = AddOverlay("LoadingOverlay");
        noInternet = AddOverlay("NoInternetOverlay");
        animated = AddView<AnimatedPanel>(panels, "AnimatedPanel", panelRoot);
        // A definition without a view; the refusal test expects it to be answered exactly like a
        // content type that was never defined.
        popups->AddDefinition("Rate", nullptr);
        StepFrames(1); // start-up
        // Start-up warnings are set aside before the log is cleared, because the definitions test
        // counts them later.
        startup = Lines(LogChannel::Warning);
        capture.Clear();
    }
    TestPanel* menu = nullptr;
    TestPanel* game = nullptr;
    TestPanel* shop = nullptr;
    OverlayView* loading = nullptr;
    OverlayView* noInternet = nullptr;
    AnimatedPanel* animated = nullptr;
    std::vector<std::string> startup;
    std::vector<std::string> events;
};

} // namespace

TEST_F(ContentManagerTest, PanelEventsInOrderAndOpenedOnlyForPanelsThatReportIt) {
    RecordManagerEvents(*panels, events);
    ASSERT_EQ(panels->Open("InGamePanel"), game);
    EXPECT_EQ(panels->ActivePanelView(), game);
    EXPECT_EQ(panels->ActiveParams()->ContentType, "InGamePanel");
    panels->Close();
    EXPECT_EQ(panels->ActiveView(), nullptr);
    EXPECT_EQ(panels->PreviousPanelView.Get(), game);
    // Works in the same frame because Close has already emptied the active slot; with InGamePanel
    // still active, Open would be refused with an error.
    ASSERT_EQ(panels->Open("ShopPanel"), shop); // Close then Open in the same frame
    // InGamePanel goes from ActiveViewChanged straight to Closing with no Opened between them.
    // ShopPanel was added with the flag set to true, so it alone ends with Opened.
    EXPECT_EQ(events, (std::vector<std::string>{"Opening:InGamePanel", "ActiveViewChanged:InGamePanel", "Closing:InGamePanel",
                                                "Closed:InGamePanel", "Opening:ShopPanel", "ActiveViewChanged:ShopPanel",
                                                "Opened:ShopPanel"}));
    EXPECT_EQ(Count(LogChannel::Info, "[ContentManagerBase] : Content Opened: ShopPanel"), 1u);
    EXPECT_EQ(Count(LogChannel::Info, "[ContentManagerBase] : Content Opened: InGamePanel"), 0u);
}

TEST_F(ContentManagerTest, ChangePanelWithinTheCallOrOneFixedIntervalAfterTheOldPanelClosed) {
    RecordManagerEvents(*panels, events);
    panels->ChangePanel("InGamePanel"); // nothing active: opens within the call
    EXPECT_EQ(panels->ActiveView(), game);

    events.clear();
    panels->ChangePanel(std::make_shared<PanelParams>("ShopPanel"));
    // The close half of ChangePanel runs inside the call and the open half is deferred, so for a
    // moment no panel is active. Code that runs in that gap must cope with a null ActiveView.
    EXPECT_EQ(events, (std::vector<std::string>{"Closing:InGamePanel", "Closed:InGamePanel"}));
    EXPECT_FALSE(IsOpen(game));
    EXPECT_EQ(panels->ActiveView(), nullptr);
    StepFrames(1); // 1/60 s < the 0.02 s fixed step
    EXPECT_EQ(panels->ActiveView(), nullptr);
    // Two frames make about 0.033 s, which is past the 0.02 s step, so the deferred open has
    // happened by now.
    StepFrames(1);
    EXPECT_EQ(panels->ActiveView(), shop);
    EXPECT_TRUE(IsOpen(shop));

    events.clear();
    capture.Clear();
    // Asking for the panel already shown must not close and reopen it; five frames would be enough
    // for a deferred open to appear.
    panels->ChangePanel("ShopPanel"); // already shown: nothing at all
    StepFrames(5);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(capture.Lines().empty());
    EXPECT_EQ(panels->ActiveView(), shop);
}

TEST_F(ContentManagerTest, CloseAndDoRunsAtOnceWhenIdleAndALaterCallReplacesThePendingAction) {
    std::vector<std::string> ran;
    overlays->CloseAndDo([&] { ran.push_back("idle"); });
    EXPECT_EQ(ran, std::vector<std::string>{"idle"});

    overlays->Open("LoadingOverlay"); // animated: the close takes 0.2 s
    // Lets the opening animation finish, so the close that follows starts from a fully open
    // overlay.
    StepSeconds(OverlayView::OpeningSeconds);
    overlays->CloseAndDo([&] { ran.push_back("first"); });
    // The overlay is still closing, so this call finds an action pending. It takes that action's
    // place instead of being added behind it, and "first" never runs.
    overlays->CloseAndDo([&] { ran.push_back("second"); });
    // The action is due after the closing animation, and the extra fixed interval leaves room for
    // the deferred run.
    StepSeconds(OverlayView::ClosingSeconds + Platform::Time::FixedDeltaTime());
    EXPECT_EQ(ran, (std::vector<std::string>{"idle", "second"}));
    // Another second shows that "first" was dropped and not merely late, and that "second" ran
    // once.
    StepSeconds(1);
    EXPECT_EQ(ran.size(), 2u);
}

TEST_F(ContentManagerTest, RefusedRequestsAnswerAbsentLogTheirLineAndChangeNothing) {
    // Defined among the panels, but its view is an overlay, so the lookup succeeds and the refusal
    // comes from the check of the view's kind.
    panels->AddDefinition("NotAPanel", loading);
    panels->Open("MainMenuPanel");
    overlays->Open("LoadingOverlay");
    struct Case {
        std::string name;
        // Has to answer null for a refusal. Restore gives a yes or no instead, so its case turns
        // success into the non-null menu view to fit this signature.
        std::function<ContentBase*()> request;
        LogChannel channel;
        std::string line;
    };
    // Each case must leave MainMenuPanel and LoadingOverlay active and no popup shown, since the
    // next one starts from there. Cases that would be stopped early by "ALREADY opened" close the
    // menu panel first, keep the refused result in v, and reopen the menu before returning it.
    const std::vector<Case> cases = {
        {"panel without params", [&] { panels->Close(); auto* v = panels->Open(PanelParamsPtr()); panels->Open("MainMenuPanel"); return v; },
         LogChannel::Error, "[ContentManagerBase] : Content Params could NOT be found!"},
        {"second panel", [&] { return panels->Open("InGamePanel"); }, LogChannel::Error,
         "[PanelManager] : MainMenuPanel is ALREADY opened. Close it or use ChangePanel"},
        {"undefined panel", [&] { panels->Close(); auto* v = panels->Open("Nope"); panels->Open("MainMenuPanel"); return v; },
         LogChannel::Error, "[ContentManagerBase] : Content Definition could NOT be found!"},
        {"view that is no panel", [&] { panels->Close(); auto* v = panels->Open("NotAPanel"); panels->Open("MainMenuPanel"); return v; },
         LogChannel::Error, "[PanelManager] : Content type NotAPanel is not defined as a panel!"},
        {"panel view lookup", [&] { return panels->GetPanelView("Nope"); }, LogChannel::Error,
         "[PanelManager] : Content type Nope is not defined as a panel!"},
        {"second overlay by type", [&] { return overlays->Open("NoInternetOverlay"); }, LogChannel::Error,
         "[ContentManagerBase] : Can NOT open NoInternetOverlay overlay because LoadingOverlay is ALREADY active!"},
        {"overlay without params", [&] { return overlays->Open(OverlayParamsPtr()); }, LogChannel::Error,
         "[ContentManagerBase] : Content Params could NOT be found!"},
        {"undefined overlay", [&] { return overlays->Open(std::make_shared<OverlayParams>("Nope")); }, LogChannel::Error,
         "[ContentManagerBase] : Content Definition could NOT be found!"},
        {"undefined popup", [&] { return popups->Open("Nope", NavigationType::Queue); }, LogChannel::Error,
         "[ContentManagerBase] : Content Definition could NOT be found!"},
        {"popup whose view is gone", [&] { return popups->Open("Rate", NavigationType::Queue); }, LogChannel::Error,
         "[ContentManagerBase] : Content Definition could NOT be found!"},
        {"popup view lookup", [&] { return popups->GetPopupView("Nope"); }, LogChannel::Error,
         "[PopupManager] : Content type Nope is not defined as a popup!"},
        {"overlay view lookup", [&] { return overlays->GetOverlayView("Nope"); }, LogChannel::Error,
         "[ContentManagerBase] : Content type Nope is not defined as an overlay!"},
        {"popup request without params", [&] { popups->Register(PopupParamsPtr()); return popups->WaitList().PeekStack() ? popups->ActiveView() : nullptr; },
         LogChannel::Error, "[ContentManagerBase] : Content Params could NOT be found!"},
        {"restore of an undefined popup", [&] { return popups->Restore("Nope") ? menu : nullptr; }, LogChannel::Error,
         "[PopupManager] : ATTEMPTED TO RESTORE A POPUP NEVER OPENED BEFORE! THIS IS NOT ALLOWED!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, because several cases expect the same text and an earlier line
        // would otherwise satisfy a later check.
        capture.Clear();
        EXPECT_EQ(c.request(), nullptr);
        EXPECT_TRUE(Logged(c.channel, c.line)) << (capture.Lines().empty() ? "" : capture.Lines().back().second);
        // The state is compared after every request, so a refusal that logs correctly but disturbs
        // a manager still fails.
        EXPECT_EQ(panels->ActiveView(), menu);
        EXPECT_EQ(overlays->ActiveView(), loading);
        EXPECT_EQ(popups->ActiveView(), nullptr);
        EXPECT_TRUE(popups->IsQueueStackEmpty());
    }
}

TEST_F(ContentManagerTest, ChangePanelToSomethingThatCannotOpenKeepsTheCurrentPanel) {
    panels->AddDefinition("NotAPanel", loading);
    panels->Open("InGamePanel");
    for (const std::string type : {"Nope", "NotAPanel"}) {
        capture.Clear();
        panels->ChangePanel(type);
        // Long enough for a deferred open (0.02 s), so a panel lost after the call would be
        // noticed too. The target therefore has to be checked before the current panel is closed.
        StepFrames(3);
        EXPECT_EQ(panels->ActiveView(), game) << type;
        EXPECT_TRUE(IsOpen(game));
    }
    panels->ChangePanel(PanelParamsPtr());
    EXPECT_TRUE(Logged(LogChannel::Error, "[ContentManagerBase] : Content Params could NOT be found!"));
    EXPECT_EQ(panels->ActiveView(), game);
}

TEST_F(ContentManagerTest, OverlayOpenWithParametersReplacesTheActiveOverlayWithoutClosingIt) {
    RecordManagerEvents(*overlays, events);
    // The parameter overload replaces an active overlay; opening by type alone is refused in the
    // same situation.
    overlays->Open(std::make_shared<OverlayParams>("LoadingOverlay", false, true, false));
    ASSERT_EQ(overlays->Open(std::make_shared<OverlayParams>("NoInternetOverlay", false, true, false)), noInternet);
    EXPECT_EQ(overlays->ActiveOverlayView(), noInternet);
    // The replaced overlay stays open on screen although the manager no longer treats it as
    // active.
    EXPECT_TRUE(IsOpen(loading));
    overlays->Close();
    EXPECT_EQ(overlays->PreviousOverlayView.Get(), noInternet);
    // There is no Closing or Closed for LoadingOverlay: Close acts on the active overlay, which is
    // the replacement.
    EXPECT_EQ(events, (std::vector<std::string>{"Opening:LoadingOverlay", "ActiveViewChanged:LoadingOverlay",
                                                "Opened:LoadingOverlay", "Opening:NoInternetOverlay",
                                                "ActiveViewChanged:NoInternetOverlay", "Opened:NoInternetOverlay",
                                                "Closing:NoInternetOverlay", "Closed:NoInternetOverlay"}));
}

TEST_F(ContentManagerTest, AReplacedOverlayClosingLaterLeavesItsSuccessorManaged) {
    overlays->Open(std::make_shared<OverlayParams>("LoadingOverlay", false, true, false));
    overlays->Open(std::make_shared<OverlayParams>("NoInternetOverlay", false, true, false));
    // Recording begins after both opens, so the list holds just what the closes cause.
    RecordManagerEvents(*overlays, events);
    // Closing the view directly bypasses the manager's Close. The manager has to notice that this
    // view is not its active one, or it would drop NoInternetOverlay and raise events for the
    // wrong content.
    loading->Close(); // the replaced view goes by itself
    EXPECT_EQ(overlays->ActiveOverlayView(), noInternet);
    // The message is evaluated only when the check fails, and then the list has at least one
    // entry, so front() is valid.
    EXPECT_TRUE(events.empty()) << events.front();
    overlays->Close();
    EXPECT_EQ(events, (std::vector<std::string>{"Closing:NoInternetOverlay", "Closed:NoInternetOverlay"}));
    EXPECT_EQ(overlays->ActiveView(), nullptr);
}

TEST_F(ContentManagerTest, OverlayCloseButtonClosesThroughTheManager) {
    // With no overlay active, the click handler logs an error and does nothing else.
    overlays->CloseButtonClicked();
    EXPECT_TRUE(Logged(LogChannel::Error, "[ContentManagerBase] : ActiveOverlayView is NULL!"));

    OverlayView* consent = AddOverlay("Consent", true);
    overlays->Open(std::make_shared<OverlayParams>("Consent", false, true, false));
    // Raising the button's event instead of calling the manager shows that the button is wired
    // through to it: the active view is cleared as well as the overlay hidden.
    consent->CloseButton->onClick.Raise(); // a click
    EXPECT_EQ(overlays->ActiveView(), nullptr);
    EXPECT_FALSE(IsOpen(consent));
}

TEST_F(ContentManagerTest, DefinitionsByVariationAndByViewClass) {
    // A content type already defined in a variation keeps its first view; the second is reported
    // and ignored.
    panels->AddDefinition("MainMenuPanel", game);
    EXPECT_TRUE(Logged(LogChannel::Error, "[ContentManagerBase] : MainMenuPanel alreadys EXISTS in definitions!"));
    EXPECT_EQ(panels->FindDefinition("MainMenuPanel"), menu);

    // The same content type is accepted in another variation, which is created on demand with a
    // warning.
    panels->AddDefinition("MainMenuPanel", game, "Christmas");
    EXPECT_TRUE(Logged(LogChannel::Warning, "[ContentManagerBase] : Variation Christmas does not exist. Adding new."));
    EXPECT_EQ(panels->FindDefinition("MainMenuPanel"), menu); // the selected variation is always Default

    EXPECT_EQ(panels->GetDefinition<AnimatedPanel>(), animated);
    // No panel definition has this view class, so the lookup answers null.
    EXPECT_EQ(panels->GetDefinition<PopupView>(), nullptr);
    // Three TestPanels: a view class serves one content type; start-up says which one it kept.
    TestPanel* kept = panels->GetDefinition<TestPanel>();
    ASSERT_NE(kept, nullptr);
    const std::string prefix = "[ContentManagerBase] : View class NavTest::TestPanel serves both ";
    const std::string suffix = "GetDefinition finds " + kept->GetGameObject().Name() + ".";
    size_t reports = 0;
    // rfind with position 0 matches only at the start of the line, so this is a prefix test. The
    // content types named in the middle are left out of the comparison, and only the view that was
    // kept is checked.
    for (const std::string& line : startup)
        if (line.rfind(prefix, 0) == 0) {
            ++reports;
            EXPECT_NE(line.find(suffix), std::string::npos) << line;
        }
    // Three panels share the class: one is kept and each of the other two is reported, 3 - 1 = 2.
    EXPECT_EQ(reports, 2u);

    capture.Clear();
    // Without the Default variation the fallback has nothing to fall back on, so a single Open
    // logs two errors: the missing variation, then the missing definition.
    panels->Variations.Remove("Default");
    EXPECT_EQ(panels->Open("MainMenuPanel"), nullptr);
    EXPECT_TRUE(Logged(LogChannel::Error, "[ContentManagerBase] : Variation Default definitions does not exist. Fallback to Default."));
    EXPECT_TRUE(Logged(LogChannel::Error, "[ContentManagerBase] : Content Definition could NOT be found!"));
}

TEST_F(ContentManagerTest, ViewNotificationWhileIdleIsAnError) {
    panels->ContentOpened();
    panels->ContentClosed(true);
    // One error from each of the two notifications; neither may dereference the missing view.
    EXPECT_EQ(Count(LogChannel::Error, "[ContentManagerBase] : ActiveView is NULL!"), 2u);
}

TEST_F(ContentManagerTest, DestroyedViewCountsAsUndefined) {
    Platform::Destroy(&shop->GetGameObject());
    // Lets the destruction take effect. The definition itself was never removed, so Open has to
    // detect that its view is gone.
    StepFrames(1);
    EXPECT_EQ(panels->Open("ShopPanel"), nullptr);
    EXPECT_TRUE(Logged(LogChannel::Error, "[ContentManagerBase] : Content Definition could NOT be found!"));
}
