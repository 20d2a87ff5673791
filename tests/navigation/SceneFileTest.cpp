// The navigation root as a designer builds it: a scene file with definitions, blacklist and
// no-duplicate list as editor data.
#include "NavigationTestSupport.h"

#include <nlohmann/json.hpp>

#include "platform/content/Resources.h"
#include "platform/ui/UIComponents.h"
#include "support/EngineTest.h"

using namespace NavTest;
using Platform::LogChannel;

namespace {

// Loads the scene file afresh for each test and keeps plain pointers to the two managers found in
// it. A failed ASSERT in SetUp also stops the test body from running, so the tests use panels and
// popups without checking them again.
class SceneFileTest : public TestSupport::EngineTest {
protected:
    void SetUp() override {
        KavroLog::KavLog::IsDebugModeOn = true;
        Platform::UI::RegisterUIComponents();
        // Every component type the file names has to be registered before LoadSceneFile, or the
        // loader could not turn its type names into components. TestPanel belongs to the tests, so
        // it is registered here by hand.
        RegisterNavigationComponents();
        Platform::ComponentRegistry::Register<TestPanel>("TestPanel");
        Platform::Resources::SetRoot(ROOFSHOT_TEST_DATA "/navigation");
        auto loaded = Platform::Resources::LoadSceneFile("Scenes/NavigationRoot");
        ASSERT_TRUE(loaded) << loaded.Error().ToString();
        roots = loaded.Value();
        panels = Nav::Panel();
        popups = Nav::Popup();
        ASSERT_NE(panels, nullptr);
        ASSERT_NE(popups, nullptr);
        // Counts the requests the manager takes in. A refused duplicate does not raise the event,
        // which the no-duplicate test relies on.
        popups->IncomingPopupScreen.Subscribe([this] { ++incoming; });
        StepFrames(1);
        // Drops whatever loading and the first frame logged, because later checks compare the
        // whole list of error lines.
        capture.Clear();
    }
    // The flag is static and would otherwise stay on for tests that run after this fixture.
    void TearDown() override { KavroLog::KavLog::IsDebugModeOn = false; }
    // Hands back the same shared object that was registered, so a test can see what the manager
    // changes in it, such as Queue becoming Stack for a blacklisted popup.
    PopupParamsPtr Request(const std::string& type, bool forceShow = false) {
        auto p = std::make_shared<PopupParams>(type, NavigationType::Queue, forceShow, true);
        popups->Register(p);
        return p;
    }
    bool Active(const std::string& type) const { return popups->CompareActiveContentType(type); }

    Platform::EngineLog::Capture capture;
    std::vector<Platform::GameObject*> roots;
    PanelManager* panels = nullptr;
    PopupManager* popups = nullptr;
    int incoming = 0;
};

} // namespace

TEST_F(SceneFileTest, EditorDataDefinesTheContent) {
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(panels->Definitions().Count(), 3u);
    EXPECT_EQ(popups->Definitions().Count(), 4u);
    EXPECT_EQ(popups->CurrentOrder(), 25);
    EXPECT_NE(panels->GetDefinition<TestPanel>(), nullptr);
    EXPECT_NE(popups->GetDefinition<AsyncPopupView>(), nullptr);
    // ASSERT rather than EXPECT, because the next line dereferences the view.
    ASSERT_NE(popups->GetPopupView("A"), nullptr);
    EXPECT_TRUE(popups->GetPopupView("A")->CloseButton);
    EXPECT_TRUE(dynamic_cast<TestPanel*>(panels->GetPanelView("InGamePanel"))->reportsOpened);
}

TEST_F(SceneFileTest, BlacklistedPopupWaitsForTheNextPanelThatReportsOpened) {
    panels->ChangePanel("InGamePanel");
    PopupParamsPtr a = Request("A"); // the panel's exception
    ASSERT_TRUE(StepFramesUntil([&] { return Active("A"); }, 3));
    popups->CloseNow();

    PopupParamsPtr b = Request("B");
    // Asked for as Queue, but a popup held back by the panel is turned into a Stack request.
    EXPECT_EQ(b->NavigationType, NavigationType::Stack);
    // A permitted popup opens within 3 frames above, so 30 frames are ample to show that B is
    // really held.
    StepFrames(30);
    EXPECT_EQ(popups->ActiveView(), nullptr);
    EXPECT_TRUE(popups->ExistsInQueue("B"));

    panels->ChangePanel("GameOverPanel"); // blocks everything, and never reports Opened
    StepFrames(30);
    EXPECT_EQ(popups->ActiveView(), nullptr);
    panels->ChangePanel("MainMenuPanel"); // no entry: blocks nothing
    // Nobody asks for B again: the request kept since InGamePanel is taken up once a panel that
    // permits it has opened.
    EXPECT_TRUE(StepFramesUntil([&] { return Active("B"); }, 10));
}

TEST_F(SceneFileTest, ForceShowSkipsTheBlacklistAndABlockedActivePopupHoldsTheRest) {
    panels->ChangePanel("InGamePanel");
    Request("B", true);
    ASSERT_TRUE(StepFramesUntil([&] { return Active("B"); }, 3));
    Request("A"); // allowed here, but waits behind the blocked B
    // Closing B is what frees A, which InGamePanel would have let through at once had no popup
    // been active.
    popups->CloseNow();
    EXPECT_TRUE(StepFramesUntil([&] { return Active("A"); }, 10));
}

TEST_F(SceneFileTest, NoDuplicateListRefusesASecondRequestWaitingOrOpen) {
    // Keeps the first request in the wait list, so the second one meets it there rather than on
    // screen.
    popups->ShouldOpenPopup = false;
    Request("UpdateRequiredPopup");
    Request("UpdateRequiredPopup");
    const std::string refusal = "[PopupManager] : Same content with type UpdateRequiredPopup exists in queue. Discarding...";
    // Comparing the full list proves that exactly one request was refused and nothing else was
    // logged as an error.
    EXPECT_EQ(capture.On(LogChannel::Error), std::vector<std::string>{refusal});
    EXPECT_EQ(incoming, 1);
    EXPECT_EQ(std::distance(popups->WaitList().begin(), popups->WaitList().end()), 1);

    popups->ShouldOpenPopup = true;
    ASSERT_TRUE(StepFramesUntil([&] { return Active("UpdateRequiredPopup"); }, 5));
    // Without this the refusal from the waiting case would still be in the list and the comparison
    // below would see two.
    capture.Clear();
    Request("UpdateRequiredPopup");
    EXPECT_EQ(capture.On(LogChannel::Error), std::vector<std::string>{refusal});
    // The popup is now open and no longer queued, so an empty queue shows that the refused request
    // left nothing behind.
    EXPECT_TRUE(popups->IsQueueStackEmpty());

    Request("B"); // outside the list: may wait several times
    Request("B");
    EXPECT_EQ(std::distance(popups->WaitList().begin(), popups->WaitList().end()), 2);
    // One for the first UpdateRequiredPopup and two for B; the two refusals add nothing.
    EXPECT_EQ(incoming, 3);
}

TEST_F(SceneFileTest, DimmingAndLiftingRunFromTheFile) {
    // Both transforms are looked up before the popup opens, so the parent checks at the end follow
    // the same objects through the move.
    Platform::Transform* background = engine.GetScene().Find("Navigation")->GetTransform().Find("Background");
    Platform::Transform* coins = engine.GetScene().Find("Coins") ? &engine.GetScene().Find("Coins")->GetTransform() : nullptr;
    ASSERT_NE(coins, nullptr);
    ASSERT_NE(background, nullptr);
    Request("A");
    ASSERT_TRUE(StepFramesUntil([&] { return Active("A"); }, 3));
    EXPECT_TRUE(background->GetGameObject().ActiveSelf());
    EXPECT_EQ(background->Parent()->GetGameObject().Name(), "Popups");
    EXPECT_EQ(coins->Parent(), background);
}

TEST_F(SceneFileTest, SavedRootKeepsTheEditorData) {
    auto text = Platform::Resources::Serialize(roots, "Scenes/Copy.json");
    ASSERT_TRUE(text) << text.Error().ToString();
    const auto json = nlohmann::json::parse(text.Value());
    // The expectations sit inside the loops and would pass unseen if no PopupManager were saved,
    // so the flag has to be checked afterwards.
    bool found = false;
    for (const auto& object : json["objects"])
        for (const auto& component : object.value("components", nlohmann::json::array()))
            if (component["type"] == "PopupManager") {
                found = true;
                EXPECT_EQ(component["fields"]["_noDuplicateList"]["List"], nlohmann::json::array({"UpdateRequiredPopup"}));
                // The two keys are the panels with an entry; MainMenuPanel has none and so blocks
                // nothing.
                EXPECT_EQ(component["fields"]["_panelBlackListDictionary"]["keys"].size(), 2u);
                // The same four popups that Definitions() counts after loading.
                EXPECT_EQ(component["fields"]["Variations"]["values"][0]["keys"].size(), 4u);
            }
    EXPECT_TRUE(found);
}
