/*
 * Opens and closes popup, overlay and panel views directly, without a manager's wait list in
 * between. It checks the order of their notifications together with scale, active flags and close
 * button visibility. Watch sends a view's events and its parameters' callbacks into one shared
 * log, and that sequence is what most checks compare. Animated steps need frames to pass, while
 * the Now variants, plain overlays and panels finish within the call.
 */
#include "NavigationTestSupport.h"

using namespace NavTest;

namespace {

// Lets a test add objects that are shown and hidden together with the close button.
class ElementPopup : public PopupView {
public:
    void AddElement(Platform::GameObject* element) { _closeButtonElements.push_back(element); }
};

class ViewTest : public NavigationFixture {
protected:
    // Opening/Opened/Closed of a view and the callbacks of its parameters, in order.
    template <class P>
    std::shared_ptr<P> Watch(ContentBase& view, std::shared_ptr<P> p) {
        // These handlers stay on the view, so a later open adds to the same log. Watching one view
        // twice would record each event twice.
        view.Opening.Subscribe([this] { log.push_back("Opening"); });
        view.Opened.Subscribe([this] { log.push_back("Opened"); });
        view.Closed.Subscribe([this](bool s) { log.push_back(std::string("Closed:") + (s ? "true" : "false")); });
        // Added to the parameters, not to the view: they run only if the view is opened with this
        // object.
        p->OpenCallback += [this] { log.push_back("OpenCallback"); };
        p->CloseCallback += [this](bool s) { log.push_back(std::string("CloseCallback:") + (s ? "true" : "false")); };
        return p;
    }
    std::vector<std::string> log;
};

} // namespace

TEST_F(ViewTest, PopupCycleNotifiesInOrderAndShowsTheCloseButtonOnlyWhileOpen) {
    auto* popup = AddPopup<ElementPopup>("Rate", true);
    Platform::GameObject* element = engine.GetScene().CreateGameObject("Badge", &popup->GetTransform());
    popup->AddElement(element);
    Platform::UI::Button* button = popup->CloseButton.Get();
    auto p = Watch(*popup, std::make_shared<PopupParams>("Rate", NavigationType::Queue, false, true));

    ASSERT_TRUE(popup->OpenPopup(p));
    // Only Opening is reported within the call. Opened and the callback have to wait for the
    // animation.
    EXPECT_EQ(log, std::vector<std::string>{"Opening"});
    EXPECT_TRUE(IsOpen(popup));
    // The opening animation grows the popup from 0.3 to full size; the button and its elements
    // stay hidden until it ends.
    EXPECT_EQ(popup->GetTransform().LocalScale(), glm::vec3(0.3f));
    EXPECT_FALSE(button->GetGameObject().ActiveSelf());
    EXPECT_FALSE(element->ActiveSelf());
    EXPECT_EQ(popup->ContentType, "Rate");
    EXPECT_EQ(popup->Params(), p);

    StepFrames(17); // 0.283 s: still opening
    EXPECT_EQ(log.size(), 1u);
    // At least three more frames bring the total to 20 or more, about 0.33 s, which is past the
    // opening time.
    StepSeconds(0.05f);
    EXPECT_EQ(log, (std::vector<std::string>{"Opening", "Opened", "OpenCallback"}));
    EXPECT_EQ(popup->GetTransform().LocalScale(), glm::vec3(1.0f));
    EXPECT_TRUE(button->GetGameObject().ActiveSelf());
    EXPECT_TRUE(element->ActiveSelf());
    // Exactly one click handler is attached while open, and it is removed when closing starts. If
    // it stayed, reopening would pile up handlers and one click would close twice.
    EXPECT_EQ(button->onClick.Count(), 1u);

    popup->ClosePopup();
    EXPECT_FALSE(button->GetGameObject().ActiveSelf());
    EXPECT_EQ(button->onClick.Count(), 0u);
    EXPECT_TRUE(IsOpen(popup)); // animating
    StepSeconds(PopupView::ClosingSeconds);
    EXPECT_FALSE(IsOpen(popup));
    // Closing shrinks back to 0.3, the scale at which the next opening starts.
    EXPECT_EQ(popup->GetTransform().LocalScale(), glm::vec3(0.3f));
    // The view's own event comes before the parameters' callback, for opening and closing alike.
    EXPECT_EQ(log, (std::vector<std::string>{"Opening", "Opened", "OpenCallback", "Closed:false", "CloseCallback:false"}));
    // The last open's parameters stay on the view.
    EXPECT_EQ(popup->Params(), p);
}

TEST_F(ViewTest, OverlayOpensAndClosesAtOnceOrAnimatedAsItsParametersSay) {
    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "at once");
        // Both rounds write to the fixture's log, so the first round's entries have to go before
        // the second is compared.
        log.clear();
        OverlayView* overlay = AddOverlay(animated ? "Animated" : "Plain", true);
        auto p = Watch(*overlay, std::make_shared<OverlayParams>(overlay->GetGameObject().Name(), false, true, animated));
        overlay->OpenOverlay(p);
        EXPECT_EQ(overlay->OverlayParams, p);
        if (animated) {
            EXPECT_EQ(log, std::vector<std::string>{"Opening"});
            EXPECT_EQ(overlay->GetTransform().LocalScale(), glm::vec3(0.3f));
            EXPECT_FALSE(overlay->CloseButton->GetGameObject().ActiveSelf());
            // Only the animated overlay needs time; the plain one has reported Opened before
            // OpenOverlay returned.
            StepSeconds(OverlayView::OpeningSeconds);
        }
        EXPECT_EQ(log, (std::vector<std::string>{"Opening", "Opened", "OpenCallback"}));
        EXPECT_EQ(overlay->GetTransform().LocalScale(), glm::vec3(1.0f));
        EXPECT_TRUE(overlay->CloseButton->GetGameObject().ActiveSelf());

        overlay->CloseOverlay();
        EXPECT_FALSE(overlay->CloseButton->GetGameObject().ActiveSelf());
        // The plain overlay is inactive as soon as the call returns, the animated one only after
        // its closing time.
        EXPECT_EQ(IsOpen(overlay), animated);
        if (animated) StepSeconds(OverlayView::ClosingSeconds);
        EXPECT_FALSE(IsOpen(overlay));
        EXPECT_EQ(log.back(), "CloseCallback:false");
    }
}

TEST_F(ViewTest, WithoutCloseButtonTheElementsAreLeftAlone) {
    auto* popup = AddPopup<ElementPopup>("Plain", false);
    Platform::GameObject* element = engine.GetScene().CreateGameObject("Badge", &popup->GetTransform());
    popup->AddElement(element);
    popup->SetCloseButtonVisibility(false);
    // Asking to hide the button leaves the badge visible, because elements follow the button only
    // when there is one.
    EXPECT_TRUE(element->ActiveSelf());
    popup->CloseButtonClicked(); // ignored: nothing to click
    // No error is logged here, unlike the manager's click handler when it has no active popup.
    EXPECT_TRUE(Lines(Platform::LogChannel::Error).empty());
}

TEST_F(ViewTest, RestoreReactivatesWithThePreviousParameters) {
    PopupView* popup = AddPopup("Rate");
    auto p = std::make_shared<PopupParams>("Rate", NavigationType::Queue, false, true);
    popup->OpenPopup(p);
    popup->ClosePopupNow();
    EXPECT_FALSE(IsOpen(popup));
    // Attached after the first cycle, so that cycle is not logged. The new parameters passed here
    // are never opened; the restore uses p, which has no recorders, so no OpenCallback shows up.
    Watch(*popup, std::make_shared<PopupParams>());
    ASSERT_TRUE(popup->RestorePopup(std::string("restore args")));
    EXPECT_TRUE(IsOpen(popup));
    // The restore argument does not replace the parameters of the earlier open.
    EXPECT_EQ(popup->Params(), p);
    StepSeconds(PopupView::OpeningSeconds);
    EXPECT_EQ(log, (std::vector<std::string>{"Opening", "Opened"}));
}

TEST_F(ViewTest, ClosingAtOnceWhileOpeningNeverReportsThatOpen) {
    PopupView* popup = AddPopup("Rate", true);
    auto p = Watch(*popup, std::make_shared<PopupParams>("Rate", NavigationType::Queue, false, true));
    popup->OpenPopup(p);
    // Five frames are 0.083 s, well inside the opening animation.
    StepFrames(5);
    popup->ClosePopupNow();
    EXPECT_FALSE(IsOpen(popup));
    // Gives an opening that was not cancelled enough time to report Opened by mistake.
    StepSeconds(1);
    EXPECT_EQ(log, (std::vector<std::string>{"Opening", "Closed:false", "CloseCallback:false"}));
    EXPECT_FALSE(popup->CloseButton->GetGameObject().ActiveSelf());

    popup->OpenPopup(p); // the view is reused
    // Called after the open, so it affects only what follows: OpenCallback still runs, and the
    // second close logs Closed:false without a CloseCallback.
    popup->CleanCloseCallback();
    StepSeconds(PopupView::OpeningSeconds);
    popup->ClosePopupNow();
    EXPECT_EQ(log, (std::vector<std::string>{"Opening", "Closed:false", "CloseCallback:false", "Opening", "Opened",
                                             "OpenCallback", "Closed:false"}));
}

TEST_F(ViewTest, PanelOpenKeepsItsParametersAndClosesSynchronously) {
    TestPanel* panel = AddPanel("Shop");
    auto p = Watch(*panel, std::make_shared<PanelParams>("Shop"));
    panel->OpenPanel(p);
    EXPECT_TRUE(IsOpen(panel));
    EXPECT_EQ(panel->Parameters(), p);
    // GetParameters hands out a copy with the same content type, while Parameters returns the
    // original object.
    PanelParamsPtr copy = panel->GetParameters();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, p);
    EXPECT_EQ(copy->ContentType, "Shop");
    panel->ClosePanel();
    EXPECT_FALSE(IsOpen(panel));
    // Panels report Opened only when they say so.
    EXPECT_EQ(log, (std::vector<std::string>{"Opening", "Closed:false", "CloseCallback:false"}));
    // A panel that was never opened has nothing to copy and returns null.
    EXPECT_EQ(AddPanel("Empty")->GetParameters(), nullptr);
}
