/*
 * Checks which parent the dimming background gets, when it is switched on, and which listed
 * elements are lifted onto it while an overlay or popup is shown. Tests open and close views
 * through the managers and then look at the transform hierarchy, since the component reacts to
 * manager events and is not called directly. An open overlay decides before the active popup does.
 * The shared fixture lists one element for a popup and one for the overlay, so each case shows
 * which of the two was used.
 */
#include "NavigationTestSupport.h"

using namespace NavTest;

namespace {

class BlackenManagerTest : public NavigationFixture {
protected:
    // The component's object stays inactive until its roots, background and list are filled in, so
    // it first becomes active fully wired. The managers must exist before that, which the base
    // set-up sees to.
    void SetUp() override {
        NavigationFixture::SetUp();
        Platform::Scene& scene = engine.GetScene();
        AddPopup("A");
        AddPopup("B");
        AddOverlay("Loading");
        // Sits ahead of the two elements below, so being put back as first children can be told
        // apart from never having moved.
        scene.CreateGameObject("Other", panelRoot);
        coins = &scene.CreateGameObject("Coins", panelRoot)->GetTransform();
        hint = &scene.CreateGameObject("Hint", panelRoot)->GetTransform();
        // This offset and the background's differ, so an element that kept its local position when
        // changing parents would visibly jump, and the position checks would catch it.
        coins->SetLocalPosition({10, 20, 0});
        background = &scene.CreateGameObject("Background", &root->GetTransform())->GetTransform();
        background->SetLocalPosition({-5, 7, 0});
        background->GetGameObject().SetActive(false);

        Platform::GameObject* go = scene.CreateGameObject("Blacken");
        go->SetActive(false);
        auto* blacken = go->AddComponent<BlackenManager>();
        blacken->_popupRoot = popupRoot;
        blacken->_overlayRoot = overlayRoot;
        blacken->_backgroundObject = background;
        // The order of the entries matters: the tests rely on the first being handled before the
        // second, both when lifting and when putting back.
        blacken->_nonBlockedObjects = {NonBlockedObjectInfo{coins, nullptr, {"A"}}, NonBlockedObjectInfo{hint, nullptr, {"Loading"}}};
        go->SetActive(true);
        StepFrames(1);
    }
    void OpenOverlay() { overlays->Open(std::make_shared<OverlayParams>("Loading", false, true, false)); }
    bool BackgroundOn() const { return background->GetGameObject().ActiveSelf(); }
    bool FirstChildOf(Platform::Transform* rootTransform) const {
        return background->Parent() == rootTransform && background->GetSiblingIndex() == 0;
    }

    Platform::Transform* coins = nullptr;
    Platform::Transform* hint = nullptr;
    Platform::Transform* background = nullptr;
};

} // namespace

TEST_F(BlackenManagerTest, BackgroundFollowsTheOverlayThenThePopupAndGoesOffWithTheLastPopup) {
    OpenOverlay();
    EXPECT_TRUE(BackgroundOn());
    EXPECT_TRUE(FirstChildOf(overlayRoot));

    popups->Open("A", NavigationType::Queue);
    EXPECT_TRUE(FirstChildOf(overlayRoot)); // stays with the overlay

    overlays->Close();
    EXPECT_TRUE(BackgroundOn());
    EXPECT_TRUE(FirstChildOf(popupRoot));

    popups->Register("B", NavigationType::Queue);
    popups->CloseNow();
    // Between two waiting popups the background stays on.
    EXPECT_TRUE(StepFramesUntil([&] {
        // Checked inside the predicate so that each frame up to B becoming active is covered, not
        // just the last one.
        EXPECT_TRUE(BackgroundOn());
        return popups->CompareActiveContentType("B");
    }));
    popups->CloseNow();
    // After a popup close the background may take some frames to go off, while after an overlay
    // close it is checked at once.
    EXPECT_TRUE(StepFramesUntil([&] { return !BackgroundOn(); }, 10));
}

TEST_F(BlackenManagerTest, OverlayClosingWithoutPopupSwitchesTheBackgroundOff) {
    OpenOverlay();
    overlays->Close();
    EXPECT_FALSE(BackgroundOn());
}

TEST_F(BlackenManagerTest, ListedElementIsLiftedWhileItsPopupIsShownAndPutBackAfterwards) {
    // Taken before anything is lifted, as the reference for both moves.
    const glm::vec3 onScreen = coins->Position();
    popups->Open("A", NavigationType::Queue);
    EXPECT_EQ(coins->Parent(), background);
    EXPECT_EQ(hint->Parent(), panelRoot); // behind the lifted one in the list: untouched
    EXPECT_NEAR(glm::distance(coins->Position(), onScreen), 0.0f, 1e-4f);

    popups->CloseNow();
    EXPECT_EQ(coins->Parent(), panelRoot);
    EXPECT_EQ(hint->Parent(), panelRoot);
    // Each goes in at index 0 in list order: coins lands at 0, then hint takes 0 and pushes coins
    // to 1. This also reorders hint, which was not lifted in this test.
    EXPECT_EQ(hint->GetSiblingIndex(), 0u); // put back as first children, in list order
    EXPECT_EQ(coins->GetSiblingIndex(), 1u);
    EXPECT_NEAR(glm::distance(coins->Position(), onScreen), 0.0f, 1e-4f);
}

TEST_F(BlackenManagerTest, AnOpenOverlayTakesPrecedenceOverThePopup) {
    OpenOverlay();
    EXPECT_EQ(hint->Parent(), background);
    popups->Open("A", NavigationType::Queue);
    // The popup's own element stays put because the overlay still decides.
    EXPECT_EQ(coins->Parent(), panelRoot);
    EXPECT_EQ(hint->Parent(), background);
    // With the overlay gone the active popup counts: the first element listed for it is lifted,
    // and the pass ends there.
    overlays->Close();
    EXPECT_EQ(coins->Parent(), background);
    // Still lifted from the overlay's turn: the pass stopped at coins and did not reach this entry
    // to put it back.
    EXPECT_EQ(hint->Parent(), background);
    popups->CloseNow();
    EXPECT_EQ(coins->Parent(), panelRoot);
    EXPECT_EQ(hint->Parent(), panelRoot);
}

TEST_F(BlackenManagerTest, DestroyedManagerLeavesTheEventsAlone) {
    Platform::Destroy(engine.GetScene().Find("Blacken"));
    StepFrames(1);
    OpenOverlay();
    EXPECT_FALSE(BackgroundOn());
    // A count of zero shows that the destroyed component left no handler behind on the overlay
    // manager's event.
    EXPECT_EQ(overlays->Opening.Count(), 0u);
}

namespace {

// The editor-data blacklist, set from a test.
struct BlacklistOf : PopupManager {
    // Naming the member through the derived struct satisfies the access check, yet the resulting
    // pointer has the base class's type. It can therefore be applied to a plain PopupManager
    // without a cast.
    static PanelBlackListDictionary& Of(PopupManager& manager) { return manager.*(&BlacklistOf::_panelBlackListDictionary); }
};

} // namespace

TEST_F(BlackenManagerTest, BackgroundGoesOffWhenTheWaitingPopupMayNotOpenOnThePanel) {
    AddPanel("Menu", true); // reports Opened: the waiting popup tries again
    AddPanel("Game");
    BlacklistOf::Of(*popups).Add("Game", ListContainer{}); // blocks every popup
    panels->ChangePanel("Menu");
    popups->Open("A", NavigationType::Queue);
    popups->Register("B", NavigationType::Queue);
    panels->ChangePanel("Game");
    StepFrames(2);
    // Changing to the blocking panel does not close a popup that is already open; the blacklist
    // matters for the next one.
    ASSERT_TRUE(popups->CompareActiveContentType("A"));
    popups->CloseNow();
    // Half a second, against the few frames a waiting popup normally needs, so B staying shut is
    // not a matter of timing.
    StepFrames(30);
    EXPECT_EQ(popups->ActiveView(), nullptr);
    // A blocked popup is kept waiting and not dropped, which lets it open after the panel change
    // below without a new request.
    EXPECT_TRUE(popups->ExistsInQueue("B"));
    EXPECT_FALSE(BackgroundOn()); // nothing shown: nothing to dim

    panels->ChangePanel("Menu");
    ASSERT_TRUE(StepFramesUntil([&] { return popups->CompareActiveContentType("B"); }, 10));
    EXPECT_TRUE(BackgroundOn());
}
