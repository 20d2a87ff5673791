/*
 * Exercises the static navigation facade: how it finds or creates the managers on its object, and
 * what a press of the back button does. Presses go through the platform's back button and so also
 * test the facade's subscription to it. Off the main menu a press leads back there and closes a
 * popup that has a close button; on the main menu a second press in under a second asks the engine
 * to quit. The timing cases run from a table of frame gaps.
 */
#include "NavigationTestSupport.h"

#include "platform/input/BackButton.h"

using namespace NavTest;

namespace {

class NavFacadeTest : public NavigationFixture {
protected:
    void SetUp() override {
        NavigationFixture::SetUp();
        menu = AddPanel("MainMenuPanel");
        game = AddPanel("InGamePanel");
        withButton = AddPopup("WithButton", true);
        withoutButton = AddPopup("WithoutButton", false);
        StepFrames(1);
    }
    // The press is followed by one frame, so a caller that counts the frames between two presses
    // has to include this one.
    void PressBack() {
        Platform::BackButton::Press();
        StepFrames(1);
    }
    TestPanel* menu = nullptr;
    TestPanel* game = nullptr;
    PopupView* withButton = nullptr;
    PopupView* withoutButton = nullptr;
};

struct PressCase {
    std::string name;
    // An empty list means a single press.
    std::vector<int> framesBetweenPresses; // one press, then one more after each gap
    bool quits;
};

class BackOnMainMenu : public NavFacadeTest, public ::testing::WithParamInterface<PressCase> {};

} // namespace

TEST_F(NavFacadeTest, FacadeAddsTheManagersAndFindsThemAgainAfterTheRootIsReplaced) {
    EXPECT_EQ(panels, root->GetComponent<PanelManager>());
    EXPECT_EQ(popups, root->GetComponent<PopupManager>());
    EXPECT_EQ(overlays, root->GetComponent<OverlayManager>());
    EXPECT_EQ(root->GetComponents<PanelManager>().size(), 1u);

    // The base fixture's pointers to the root and its managers are dead from here on, so the rest
    // of the test asks the facade or the new object.
    Platform::Destroy(root);
    StepFrames(1);
    EXPECT_EQ(Nav::Panel(), nullptr);
    EXPECT_EQ(Nav::Popup(), nullptr);
    EXPECT_EQ(Nav::Overlay(), nullptr);
    Nav::HandleEscapeButton(); // nothing to act on

    Platform::GameObject* again = engine.GetScene().CreateGameObject("Navigation2");
    // Added before the facade on purpose: a facade that added its managers blindly would leave two
    // of this type on the object.
    again->AddComponent<PanelManager>(); // an existing manager is kept
    again->AddComponent<Nav>();
    EXPECT_EQ(again->GetComponents<PanelManager>().size(), 1u);
    EXPECT_EQ(Nav::Panel(), again->GetComponent<PanelManager>());
    EXPECT_EQ(Nav::Overlay(), again->GetComponent<OverlayManager>());
}

TEST_F(NavFacadeTest, BackOnAnotherPanelGoesToTheMainMenuAndClosesAPopupWithACloseButton) {
    PressBack(); // no panel: nothing
    EXPECT_EQ(panels->ActiveView(), nullptr);

    panels->Open("InGamePanel");
    popups->Open("WithButton", NavigationType::Queue);
    // The close button has no effect until the opening animation is over, so the press has to wait
    // for it.
    StepSeconds(PopupView::OpeningSeconds);
    PressBack();
    EXPECT_TRUE(IsOpen(withButton)); // closing, animated
    StepSeconds(PopupView::ClosingSeconds);
    EXPECT_FALSE(IsOpen(withButton));
    EXPECT_EQ(panels->ActiveView(), menu); // the panel step ran as well
    EXPECT_FALSE(engine.QuitRequested());

    popups->Open("WithoutButton", NavigationType::Queue);
    StepSeconds(PopupView::OpeningSeconds);
    PressBack(); // on the main menu: records the time only
    // Waits out a whole closing animation, so a close wrongly started by the press would have
    // finished by now.
    StepSeconds(PopupView::ClosingSeconds);
    EXPECT_EQ(popups->ActiveView(), withoutButton);
    EXPECT_TRUE(IsOpen(withoutButton));
    EXPECT_FALSE(engine.QuitRequested());
}

TEST_F(NavFacadeTest, NavHooksTheBackButtonOnlyWhileEnabled) {
    panels->Open("InGamePanel");
    // While the component is disabled a press must go nowhere; enabling it again has to restore
    // the hook without the object being rebuilt.
    root->GetComponent<Nav>()->SetEnabled(false);
    PressBack();
    StepFrames(3);
    EXPECT_EQ(panels->ActiveView(), game);
    root->GetComponent<Nav>()->SetEnabled(true);
    PressBack();
    StepFrames(3);
    EXPECT_EQ(panels->ActiveView(), menu);
}

// Each press that does not quit becomes the new reference time. With gaps of 60 and 30 frames the
// second press comes a full second after the first, too late to quit, and the third comes 0.5 s
// after the second and quits.
TEST_P(BackOnMainMenu, QuitsOnTheSecondPressWithinASecond) {
    panels->Open("MainMenuPanel");
    PressBack();
    for (int gap : GetParam().framesBetweenPresses) {
        // PressBack has already stepped one frame after the previous press, so gap - 1 more put
        // the presses exactly gap frames apart.
        StepFrames(gap - 1);
        EXPECT_FALSE(engine.QuitRequested());
        PressBack();
    }
    EXPECT_EQ(engine.QuitRequested(), GetParam().quits);
    EXPECT_EQ(panels->ActiveView(), menu);
}

// The case names become part of the test names, so GoogleTest needs them to be unique and free of
// spaces and punctuation. The gaps of 59 and 60 frames sit on either side of the one-second
// boundary, which itself no longer counts.
INSTANTIATE_TEST_SUITE_P(Presses, BackOnMainMenu,
                         ::testing::Values(PressCase{"OnePress", {}, false},
                                           PressCase{"SecondWithin", {59}, true},    // 0.983 s
                                           PressCase{"SecondAfterASecond", {60}, false}, // 1.0 s
                                           PressCase{"ThirdAfterARecordedSecond", {60, 30}, true}),
                         [](const auto& info) { return info.param.name; });
