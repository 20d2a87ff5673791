/*
 * Checks the developer options popup inside the real main scene: how it opens, what its buttons
 * change, how it fits the screen and when a chosen level takes effect. Input is simulated at
 * screen positions, so presses travel through the same handling as a player's. The tests then
 * compare the popup's texts with the stored player data and preferences. The fixture has to load
 * the scene and find the popup before a press can be aimed at it.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/GameComponents.h"
#include "game/flow/PlayerData.h"
#include "game/ui/DevOptionsPopup.h"
#include "game/flow/InGameController.h"
#include "game/ui/InGamePanel.h"
#include "navigation/Nav.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/Screen.h"
#include "platform/input/DeveloperKey.h"
#include "platform/input/Input.h"
#include "platform/os/Preferences.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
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
    // The player statistics are initialised before the scene loads, so its components find them
    // ready. The single frame lets the scene begin before the popup is looked up.
    void SetUp() override {
        Game::RegisterGameComponents();
        Platform::Resources::SetRoot(ROOFSHOT_SOURCE_ASSETS);
        Plugins::TovStats::PlayerStats::Initialize(PlayerData::Stats());
        auto roots = Platform::Resources::LoadSceneFile("Scenes/Main");
        ASSERT_TRUE(roots) << roots.Error().ToString();
        StepFrames(1);
        // The popup starts inactive, hence the argument true; an ordinary search would pass over
        // it.
        popup = engine.GetScene().FindObjectOfType<DevOptionsPopup>(true);
        ASSERT_NE(popup, nullptr);
    }

    bool Shown() const { return popup->GetGameObject().ActiveSelf(); }
    glm::vec2 Center(const Platform::Component& c) const {
        return c.GetComponent<Platform::UI::RectTransform>()->ScreenCenter();
    }
    // heldFrames is the time between down and up, which separates a tap from a long press. The
    // last frame lets the release be handled, so a press takes heldFrames + 1 frames.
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
    // The service status is taken from the client at run time, so the expected text holds whatever
    // state the client is in.
    EXPECT_EQ(popup->_serviceText->text,
              std::string("Service: ") + KavroGM::ToString(KavroGM::KavGm::Status()) + "\nPlayer id: none");

    // Two steps up take level 1 to 3 and one step down leaves 2, which the label must follow.
    Click(*popup->_levelUpButton);
    Click(*popup->_levelUpButton);
    EXPECT_EQ(PlayerData::Instance().PlayerLevel(), 3);
    Click(*popup->_levelDownButton);
    EXPECT_EQ(PlayerData::Instance().PlayerLevel(), 2);
    EXPECT_EQ(popup->_levelText->text, "LEVEL 2");
    // From level 2 the first click reaches 1 and the other two must change nothing.
    for (int i = 0; i < 3; ++i) Click(*popup->_levelDownButton); // held at level 1
    EXPECT_EQ(PlayerData::Instance().PlayerLevel(), 1);

    Click(*popup->_soundButton);
    // The default is the opposite of the expected value, here and in the later check with false. A
    // key that was never written would therefore fail the test.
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
    // The close button just closes; quitting belongs to the clear button, tested next.
    EXPECT_FALSE(engine.QuitRequested());
}

TEST_F(DevOptionsPopupTest, ALongPressInTheTopLeftCornerOpensItAndClearAllQuits) {
    // The corner press is tried on the in-game panel, so that panel is brought up first.
    KavroNavigation::Nav::Panel()->ChangePanel("InGamePanel");
    StepFrames(30);
    // Screen y grows upward, so the height minus 20 lies close to the top edge.
    const glm::vec2 corner(20, static_cast<float>(Platform::Screen::height()) - 20);

    Press(corner, 20); // a third of a second: a tap, nothing opens
    StepFrames(30);
    EXPECT_FALSE(Shown());
    Press(corner, 60);
    StepFrames(30);
    ASSERT_TRUE(Shown());

    // Gives the clear button something to remove: a level and a key of no meaning to the game.
    PlayerData::Instance().SetPlayerLevel(7);
    Platform::Preferences::SetString("AnyKey", "x");
    Click(*popup->_clearAndQuitButton);
    EXPECT_FALSE(Platform::Preferences::HasKey("AnyKey"));
    EXPECT_TRUE(engine.QuitRequested());
}

// Wherever a player holds to drive or shoot, the developer options stay shut, and when they open
// they fit the screen, at any window shape.
TEST_F(DevOptionsPopupTest, AHoldAnywhereButTheCornerNeverOpensItAndItFitsEveryScreen) {
    const struct {
        int width, height;
    } screens[] = {{720, 1280}, {360, 640}, {844, 390}, {1280, 720}, {1024, 768}, {1200, 1600}};
    Platform::Destroy(engine.GetScene().Find("GameController")); // no level cycle changes the panel meanwhile
    KavroNavigation::Nav::Panel()->ChangePanel("InGamePanel");
    for (const auto& screen : screens) {
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
        ASSERT_TRUE(Platform::Screen::SetResolution(screen.width, screen.height));
        StepFrames(2);
        const glm::vec2 size = Platform::Screen::Size();
        // The points are fractions of the current size, so they mean the same place at each
        // resolution: the middle, lower and upper centre, left and right.
        for (const glm::vec2 at : {size * 0.5f, size * glm::vec2(0.5f, 0.3f), size * glm::vec2(0.5f, 0.85f),
                                   size * glm::vec2(0.2f, 0.5f), size * glm::vec2(0.8f, 0.5f)}) {
            // Ninety frames is longer than the sixty that open the popup from the corner, so a
            // failure to open is due to the position and not to a short hold.
            Press(at, 90);
            EXPECT_FALSE(Shown()) << "held at " << at.x << "," << at.y;
        }
        Press({10, size.y - 10}, 60);
        ASSERT_TRUE(Shown());
        StepFrames(30); // opened
        // The corners are measured after the opening animation and compared with the screen's
        // bounds on both axes.
        for (const glm::vec2 corner : popup->GetComponent<Platform::UI::RectTransform>()->GetScreenCorners()) {
            EXPECT_GE(corner.x, 0);
            EXPECT_GE(corner.y, 0);
            EXPECT_LE(corner.x, size.x);
            EXPECT_LE(corner.y, size.y);
        }
        // The popup must be gone before the next size, or the checks that it stays shut would fail
        // there.
        KavroNavigation::Nav::Popup()->Close();
        StepFrames(30);
        ASSERT_FALSE(Shown());
    }
}

TEST_F(DevOptionsPopupTest, TheSwitchesLookDifferentOnAndOff) {
    Platform::DeveloperKey::Press();
    StepFrames(30);
    ASSERT_TRUE(Shown());
    // Returns the button's colour and the text's colour as a pair, so one comparison covers both.
    auto look = [](const Platform::UI::Button& b, const Platform::UI::Text& t) {
        return std::make_pair(b.GetComponent<Platform::UI::Image>()->color, t.color);
    };
    const auto soundOn = look(*popup->_soundButton, *popup->_soundText);
    const auto vibrationOn = look(*popup->_vibrationButton, *popup->_vibrationText);
    Click(*popup->_soundButton);
    Click(*popup->_vibrationButton);
    const auto soundOff = look(*popup->_soundButton, *popup->_soundText);
    EXPECT_NE(soundOff.first, soundOn.first) << "the button's colour tells the state";
    EXPECT_NE(soundOff.second, soundOn.second);
    // Sound and vibration must share the same off colours, and by the last check the same on
    // colours.
    EXPECT_EQ(look(*popup->_vibrationButton, *popup->_vibrationText), soundOff) << "both switches speak alike";
    Click(*popup->_soundButton);
    EXPECT_EQ(look(*popup->_soundButton, *popup->_soundText), soundOn);
    EXPECT_EQ(vibrationOn, soundOn);
}

TEST_F(DevOptionsPopupTest, ALevelChosenThereIsPlayedWhenItCloses) {
    auto* panel = engine.GetScene().FindObjectOfType<Views::Panels::InGamePanel>(true);
    ASSERT_NE(panel, nullptr);
    // Waits for the game's own start to bring up the panel, with up to 600 frames allowed.
    ASSERT_TRUE(StepFramesUntil([&] { return panel->GetGameObject().ActiveInHierarchy(); }, 600)) << "the first level is in play";
    StepFrames(30);
    ASSERT_EQ(panel->_levelText->text, "LEVEL 1");
    Platform::DeveloperKey::Press();
    StepFrames(30);
    Click(*popup->_levelUpButton);
    Click(*popup->_levelUpButton);
    StepFrames(30);
    EXPECT_EQ(panel->_levelText->text, "LEVEL 1") << "nothing changes while the options are open";
    Click(*popup->CloseButton);
    // The choice is applied on closing: two clicks on level 1 give level 3, and the panel gets up
    // to 180 frames to change over.
    ASSERT_TRUE(StepFramesUntil([&] { return panel->_levelText->text == "LEVEL 3"; }, 180)) << panel->_levelText->text;
    EXPECT_EQ(Controllers::InGameController::Instance()->PlayedPlayerLevel(), 3);
}
