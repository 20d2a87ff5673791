#include <gtest/gtest.h>

#include <string>

#include "game/GameComponents.h"
#include "game/flow/PlayerData.h"
#include "game/ui/DevOptionsPopup.h"
#include "game/ui/InGamePanel.h"
#include "navigation/Nav.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/input/DeveloperKey.h"
#include "platform/input/Input.h"
#include "platform/os/Preferences.h"
#include "platform/ui/Button.h"
#include "platform/ui/RectTransform.h"
#include "service_client/KavGm.h"
#include "stats/PlayerStats.h"
#include "support/EngineTest.h"

using namespace Game::Scripts;
using Models::PlayerData;
using Views::Popups::DevOptionsPopup;

namespace {

// The developer options on the game's own main scene.
class DevOptionsPopupTest : public TestSupport::EngineTest {
protected:
    void SetUp() override {
        Game::RegisterGameComponents();
        Platform::Resources::SetRoot(ROOFSHOT_SOURCE_ASSETS);
        Plugins::TovStats::PlayerStats::Initialize(PlayerData::Stats());
        auto roots = Platform::Resources::LoadSceneFile("Scenes/Main");
        ASSERT_TRUE(roots) << roots.Error().ToString();
        StepFrames(1);
        popup = engine.GetScene().FindObjectOfType<DevOptionsPopup>(true);
        ASSERT_NE(popup, nullptr);
    }

    bool Shown() const { return popup->GetGameObject().ActiveSelf(); }
    glm::vec2 Center(const Platform::Component& c) const {
        return c.GetComponent<Platform::UI::RectTransform>()->ScreenCenter();
    }
    void Press(glm::vec2 at, int heldFrames) {
        Platform::Input::SimulateDown(at);
        StepFrames(heldFrames);
        Platform::Input::SimulateUp(at);
        StepFrames(1);
    }
    void Click(const Platform::UI::Button& b) { Press(Center(b), 1); }

    DevOptionsPopup* popup = nullptr;
};

} // namespace

TEST_F(DevOptionsPopupTest, TheDeveloperKeyOpensItAndItsButtonsChangeLevelSoundAndVibration) {
    EXPECT_FALSE(Shown());
    Platform::DeveloperKey::Press();
    StepFrames(30); // past the opening animation
    ASSERT_TRUE(Shown());
    EXPECT_EQ(popup->_levelText->text, "LEVEL 1");
    EXPECT_EQ(popup->_soundText->text, "SOUND ON");
    EXPECT_EQ(popup->_vibrationText->text, "VIBRATION ON");
    EXPECT_EQ(popup->_serviceText->text,
              std::string("Service: ") + KavroGM::ToString(KavroGM::KavGm::Status()) + "\nPlayer id: none");

    Click(*popup->_levelUpButton);
    Click(*popup->_levelUpButton);
    EXPECT_EQ(PlayerData::Instance().PlayerLevel(), 3);
    Click(*popup->_levelDownButton);
    EXPECT_EQ(PlayerData::Instance().PlayerLevel(), 2);
    EXPECT_EQ(popup->_levelText->text, "LEVEL 2");
    for (int i = 0; i < 3; ++i) Click(*popup->_levelDownButton); // held at level 1
    EXPECT_EQ(PlayerData::Instance().PlayerLevel(), 1);

    Click(*popup->_soundButton);
    EXPECT_FALSE(Platform::Preferences::GetBool(DevOptionsPopup::SoundKey, true));
    EXPECT_EQ(popup->_soundText->text, "SOUND OFF");
    Click(*popup->_vibrationButton);
    EXPECT_FALSE(PlayerData::Instance().Vibration());
    EXPECT_EQ(popup->_vibrationText->text, "VIBRATION OFF");
    Click(*popup->_soundButton);
    EXPECT_TRUE(Platform::Preferences::GetBool(DevOptionsPopup::SoundKey, false));

    // A second press while it is shown keeps the one popup; the close button closes it.
    Platform::DeveloperKey::Press();
    StepFrames(2);
    EXPECT_TRUE(Shown());
    Click(*popup->CloseButton);
    StepFrames(30);
    EXPECT_FALSE(Shown());
    EXPECT_FALSE(engine.QuitRequested());
}

TEST_F(DevOptionsPopupTest, ALongPressOnTheLevelLabelOpensItAndClearAllQuits) {
    KavroNavigation::Nav::Panel()->ChangePanel("InGamePanel");
    StepFrames(30);
    auto* panel = engine.GetScene().FindObjectOfType<Views::Panels::InGamePanel>();
    ASSERT_NE(panel, nullptr);
    const glm::vec2 label = Center(*panel->_levelText);

    Press(label, 20); // a third of a second: a tap, nothing opens
    StepFrames(30);
    EXPECT_FALSE(Shown());
    Press(label, 60);
    StepFrames(30);
    ASSERT_TRUE(Shown());

    PlayerData::Instance().SetPlayerLevel(7);
    Platform::Preferences::SetString("AnyKey", "x");
    Click(*popup->_clearAndQuitButton);
    EXPECT_FALSE(Platform::Preferences::HasKey("AnyKey"));
    EXPECT_TRUE(engine.QuitRequested());
}
