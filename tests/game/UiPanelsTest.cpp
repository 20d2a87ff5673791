/*
 * Checks the game-over and in-game panels on a test scene, then the loading panel, texts and draw
 * order of the shipped main scene. A game-over test opens the panel through the panel manager with
 * a result, a score and a completion. Pressing a button then starts a timed chain: the score runs
 * down, coins fly, the currency is paid, the event of the result is raised and the completion runs
 * last. The fixture writes events and completion into one list, so their order can be compared.
 * Times are measured in game time, by stepping frames.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/GameComponents.h"
#include "game/flow/PlayerData.h"
#include "game/ui/GameOverPanel.h"
#include "game/ui/InGamePanel.h"
#include "navigation/Nav.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/Random.h"
#include "platform/core/Screen.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/os/Preferences.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "stats/PlayerStats.h"
#include "support/EngineTest.h"

using namespace Game::Scripts;
using Models::PlayerData;
using Views::Panels::GameOverPanel;
using Views::Panels::GameOverPanelParams;

namespace {

constexpr float Frame = 1 / 60.f;

// The panels of the game's UI root, without the level cycle around them.
class UiPanelsTest : public TestSupport::EngineTest {
protected:
    void SetUp() override {
        // The component types and the resource root have to be in place before the scene file is
        // loaded, since loading depends on both.
        Game::RegisterGameComponents();
        Platform::Resources::SetRoot(std::string(ROOFSHOT_TEST_DATA) + "/game");
        Plugins::TovStats::PlayerStats::Initialize(PlayerData::Stats());
        auto roots = Platform::Resources::LoadSceneFile("Scenes/Panels");
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // with a null panel.
        ASSERT_TRUE(roots) << roots.Error().ToString();
        StepFrames(1);
        // The true includes inactive objects: the panel is still closed at this point.
        panel = engine.GetScene().FindObjectOfType<GameOverPanel>(true);
        ASSERT_NE(panel, nullptr);
        GameOverPanel::NextLevelButtonClicked.Subscribe([this] { events.push_back("next"); });
        GameOverPanel::RetryButtonClicked.Subscribe([this] { events.push_back("retry"); });
    }

    // Steps until the condition holds; the game time it took, or -1 after the limit.
    template <class F>
    float TimeUntil(F condition, float limit = 10.0f) {
        // The condition is tested before the first step, so one that already holds returns 0
        // without advancing the game.
        const float start = Platform::Time::GameTime();
        while (!condition()) {
            if (Platform::Time::GameTime() - start > limit) return -1.0f;
            engine.Step(Frame);
        }
        return Platform::Time::GameTime() - start;
    }
    // Opens the game-over panel as the game flow does and lets the panel manager show it.
    std::shared_ptr<GameOverPanelParams> OpenGameOver(bool success, int score, int multiplier = 0) {
        // The parameters are shared with the panel and returned, so a test can read back what the
        // panel wrote into them, such as a drawn score. A multiplier of 0 means that none was
        // reached.
        auto p = std::make_shared<GameOverPanelParams>(
            success, score,
            [this] {
                ++completed;
                events.push_back("completed");
            },
            multiplier);
        KavroNavigation::Nav::Panel()->ChangePanel(p);
        StepFrames(3);
        return p;
    }
    void Click(const Platform::UI::Button& button) {
        // Presses at the button's centre on the screen, one frame down and one up. Unlike a direct
        // call of the click handler, this goes through hit testing, so a hidden or disabled button
        // does not react.
        const glm::vec2 at = button.GetComponent<Platform::UI::RectTransform>()->ScreenCenter();
        Platform::Input::SimulateDown(at);
        StepFrames(1);
        Platform::Input::SimulateUp(at);
        StepFrames(1);
    }
    std::string ScoreText() const { return panel->_scoreText->text; }

    GameOverPanel* panel = nullptr;
    int completed = 0;
    std::vector<std::string> events;
};

} // namespace

TEST_F(UiPanelsTest, OpenShowsTheLayoutOfTheResultTheScoreAndTheMultiplierReached) {
    struct Case {
        bool success;
        int score;
        int multiplier;
        const char* shown;
        const char* multiplierShown; // nullptr: hidden
    };
    const std::vector<Case> cases = {{true, 150, 7, "150", "\u00D77"},
                                     {false, 9999, 1, "9.999", nullptr},
                                     {true, 12345, 10, "12.3K", "\u00D710"},
                                     {false, 0, 0, "0", nullptr},
                                     {true, 40, 0, "40", nullptr}};
    for (const Case& c : cases) {
        OpenGameOver(c.success, c.score, c.multiplier);
        ASSERT_TRUE(panel->GetGameObject().ActiveSelf()) << c.score;
        EXPECT_EQ(ScoreText(), c.shown);
        EXPECT_EQ(panel->_victoryContainer->ActiveSelf(), c.success);
        EXPECT_EQ(panel->_defeatContainer->ActiveSelf(), !c.success);
        ASSERT_TRUE(panel->_multiplierText);
        // Asks for the whole hierarchy because a text that is active itself is still unseen when
        // an object above it is hidden.
        EXPECT_EQ(panel->_multiplierText->GetGameObject().ActiveInHierarchy(), c.multiplierShown != nullptr) << c.score;
        if (c.multiplierShown) EXPECT_EQ(panel->_multiplierText->text, c.multiplierShown);
        EXPECT_TRUE(panel->_regularClaimButton->interactable);
        EXPECT_TRUE(panel->_regularRetryButton->interactable);
        KavroNavigation::Nav::Panel()->Close();
        // No frame is stepped after Close, so the panel has to be hidden within the call. The next
        // case then opens from a closed panel.
        EXPECT_FALSE(panel->GetGameObject().ActiveSelf());
    }
}

TEST_F(UiPanelsTest, ClaimCountsTheScoreDownPaysItWhenTheFirstCoinLandsAndCompletesOnce) {
    // A balance other than 0 shows that the score is added to it and does not replace it.
    PlayerData::Instance().SetCurrencyAmount(40);
    OpenGameOver(true, 12345);
    const float clickedAt = Platform::Time::GameTime();
    panel->OnRegularClaimButtonClicked();
    // Only the pressed button is locked; the other one stays usable.
    EXPECT_FALSE(panel->_regularClaimButton->interactable);
    EXPECT_TRUE(panel->_regularRetryButton->interactable);

    // The first coin lands about 1.75 s after the click; the currency grows then, once.
    const float paidAfter = TimeUntil([] { return PlayerData::Instance().CurrencyAmount() != 40; });
    EXPECT_NEAR(paidAfter, 1.75f, 0.05f);
    // The wait above ends at the first change of the balance, so finding the full 12385 here
    // proves that it was paid in one step and not coin by coin.
    EXPECT_EQ(PlayerData::Instance().CurrencyAmount(), 40 + 12345);
    EXPECT_EQ(ScoreText(), "0"); // the 1 s run-down is over
    EXPECT_TRUE(events.empty());

    // The last of three coins lands 0.1 s later; 1 s of game time after it the result's event
    // is raised and then the game flow's completion runs.
    const float doneAfter = TimeUntil([this] { return completed != 0; });
    // Counted from the click: 1.75 s to the first coin, 0.1 s more to the last and 1 s of delay
    // make 2.85 s. The wait itself began at the payment, so it lasts about 1.1 s.
    EXPECT_NEAR(Platform::Time::GameTime() - clickedAt, 1.85f + 1.0f, 0.06f);
    EXPECT_GT(doneAfter, 0.9f);
    EXPECT_EQ(events, (std::vector<std::string>{"next", "completed"}));
    // Five more seconds, in which a second completion or payment would show up.
    StepFrames(300);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(PlayerData::Instance().CurrencyAmount(), 40 + 12345);
}

TEST_F(UiPanelsTest, EitherButtonPaysTheScoreAndRaisesTheEventOfTheResult) {
    struct Case {
        bool success;
        bool claim;
        const char* event;
    };
    // The event follows the result and not the button: claim and retry both raise "next" after a
    // win and "retry" after a loss.
    const std::vector<Case> cases = {{true, true, "next"}, {true, false, "next"}, {false, true, "retry"}, {false, false, "retry"}};
    int expectedCoins = 0;
    for (const Case& c : cases) {
        events.clear();
        completed = 0;
        OpenGameOver(c.success, 300);
        if (c.claim) {
            panel->OnRegularClaimButtonClicked();
        } else {
            panel->OnRegularRetryButtonClicked();
        }
        EXPECT_FALSE((c.claim ? panel->_regularClaimButton : panel->_regularRetryButton)->interactable);
        // 240 frames are about 4 s, enough for the whole chain of about 2.85 s.
        StepFrames(240);
        // The balance carries over from case to case: 300, 600, 900 and 1200.
        expectedCoins += 300;
        EXPECT_EQ(PlayerData::Instance().CurrencyAmount(), expectedCoins) << c.success << c.claim;
        EXPECT_EQ(events, (std::vector<std::string>{c.event, "completed"})) << c.success << c.claim;
        KavroNavigation::Nav::Panel()->Close();
        StepFrames(1);
    }
}

TEST_F(UiPanelsTest, AScoreOfZeroFliesNoCoinsAndStillCompletes) {
    PlayerData::Instance().SetCurrencyAmount(40);
    OpenGameOver(false, 0);
    ASSERT_NE(panel->_movingCoin.Get(), nullptr);
    // Without this check an empty coin list would let the test pass, as no coin could ever be seen
    // flying.
    ASSERT_FALSE(panel->_movingCoin->_coins.empty());
    panel->OnRegularRetryButtonClicked();
    bool flew = false;
    // The condition also watches the coins. It runs before every step, so a coin that is up for
    // only a frame is still noticed.
    const float doneAfter = TimeUntil([&] {
        for (const auto& coin : panel->_movingCoin->_coins)
            if (coin && coin->ActiveSelf()) flew = true;
        return completed != 0;
    });
    EXPECT_FALSE(flew) << "a coin flew for nothing";
    // With nothing to fly, only the closing delay of 1 s is left, against about 2.85 s with coins.
    EXPECT_NEAR(doneAfter, 1.0f, 0.05f);
    EXPECT_EQ(events, (std::vector<std::string>{"retry", "completed"}));
    EXPECT_EQ(PlayerData::Instance().CurrencyAmount(), 40);
}

TEST_F(UiPanelsTest, ClickingTheVisibleButtonThroughTheEventSystemRunsTheReward) {
    OpenGameOver(false, 250);
    Click(*panel->_regularRetryButton);
    EXPECT_FALSE(panel->_regularRetryButton->interactable);
    Click(*panel->_regularRetryButton); // disabled until the next open
    StepFrames(240);
    // Paid once although the button was clicked twice.
    EXPECT_EQ(PlayerData::Instance().CurrencyAmount(), 250);
    EXPECT_EQ(events, (std::vector<std::string>{"retry", "completed"}));
    // The claim button sits in the hidden victory layout: nothing to hit there.
    Click(*panel->_regularClaimButton);
    StepFrames(240);
    // Still 1 from the retry button, so the click on the hidden claim button started nothing.
    EXPECT_EQ(completed, 1);
}

TEST_F(UiPanelsTest, AScoreOfMinusOneIsDrawnAsAMultipleOfTenAndPaid) {
    // Fixed seeds repeat the same draws on each run; several of them try different scores within
    // the range.
    for (uint64_t seed : {1u, 7u, 99u, 12345u}) {
        Platform::Random::InitState(seed);
        const int before = PlayerData::Instance().CurrencyAmount();
        auto p = OpenGameOver(true, GameOverPanelParams::DrawScore);
        // The panel draws the score while opening and writes it back into the shared parameters,
        // so it can be read only after the open.
        const int drawn = p->Score;
        EXPECT_GE(drawn, 1000);
        EXPECT_LE(drawn, 1990);
        EXPECT_EQ(drawn % 10, 0);
        // Adding 1000 and cutting the first digit keeps the leading zeros of the last three: 1070
        // gives 1070 % 1000 + 1000 = 1070, then "070", and so "1.070".
        EXPECT_EQ(ScoreText(), std::to_string(drawn / 1000) + "." + std::to_string(drawn % 1000 + 1000).substr(1));
        panel->OnRegularClaimButtonClicked();
        StepFrames(240);
        // The amount paid has to be the one shown, not a second draw. The balance grows from seed
        // to seed, hence the difference to before.
        EXPECT_EQ(PlayerData::Instance().CurrencyAmount(), before + drawn);
        KavroNavigation::Nav::Panel()->Close();
        StepFrames(1);
    }
}

TEST_F(UiPanelsTest, OpenWithAnotherKindOfParametersLeavesThePanelClosed) {
    // The name is right but the type is the plain base class, so the panel has to go by the type.
    // Open is called directly, without the manager.
    panel->Open(std::make_shared<KavroNavigation::Models::PanelParams>("GameOverPanel"));
    EXPECT_FALSE(panel->GetGameObject().ActiveSelf());
    EXPECT_FALSE(panel->CurrentParams());
    // With no parameters held, the handler must neither pay nor raise an event, even after the
    // full reward time.
    panel->OnRegularClaimButtonClicked(); // nothing to pay
    StepFrames(240);
    EXPECT_EQ(PlayerData::Instance().CurrencyAmount(), 0);
    EXPECT_TRUE(events.empty());
}

TEST_F(UiPanelsTest, TheInGamePanelShowsTheLevelNumber) {
    // Set before the panel opens, so the label has to take the stored level and not the text from
    // the scene.
    PlayerData::Instance().SetPlayerLevel(7);
    KavroNavigation::Nav::Panel()->ChangePanel("InGamePanel");
    StepFrames(1);
    auto* inGame = engine.GetScene().FindObjectOfType<Views::Panels::InGamePanel>();
    ASSERT_NE(inGame, nullptr);
    EXPECT_EQ(inGame->_levelText->text, "LEVEL 7");
}

TEST_F(UiPanelsTest, ClosingNotifiesTwiceAndTheManagerOnce) {
    KavroNavigation::Nav::Panel()->ChangePanel("InGamePanel");
    StepFrames(1);
    auto* inGame = engine.GetScene().FindObjectOfType<Views::Panels::InGamePanel>();
    int viewClosed = 0;
    int managerClosed = 0;
    inGame->Closed.Subscribe([&](bool) { ++viewClosed; });
    KavroNavigation::Nav::Panel()->Closed.Subscribe([&](const std::string&) { ++managerClosed; });
    KavroNavigation::Nav::Panel()->Close();
    EXPECT_FALSE(inGame->GetGameObject().ActiveSelf());
    // One Close raises the view's own event twice, so its subscribers have to cope with a second
    // call. Whoever needs exactly one notice per close should listen to the manager.
    EXPECT_EQ(viewClosed, 2);
    EXPECT_EQ(managerClosed, 1);
}

namespace {

// Uses the game's real assets instead of the test data. Each test loads the scene itself, because
// they need different numbers of frames afterwards.
class ShippedSceneTest : public TestSupport::EngineTest {
protected:
    void SetUp() override {
        Game::RegisterGameComponents();
        Platform::Resources::SetRoot(ROOFSHOT_SOURCE_ASSETS);
    }
};

} // namespace

TEST_F(ShippedSceneTest, BootShowsTheLoadingPanelBehindTheCurtainWhichDrawsOnTop) {
    auto roots = Platform::Resources::LoadSceneFile("Scenes/Main");
    ASSERT_TRUE(roots) << roots.Error().ToString();
    // The first fade begins once the service client is usable, a few frames in (offline here).
    for (int i = 0; i < 5; ++i) engine.Step(Frame);
    auto* active = KavroNavigation::Nav::Panel()->ActivePanelView();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->ContentType, "LoadingPanel");
    // The panels that are not showing must be known to the manager as well, or a later ChangePanel
    // could not find them.
    for (const char* type : {"LoadingPanel", "InGamePanel", "GameOverPanel"}) {
        EXPECT_NE(KavroNavigation::Nav::Panel()->GetPanelView(type), nullptr) << type;
    }
    auto* curtain = engine.GetScene().Find("Crossfade")->GetComponent<Platform::UI::Canvas>();
    ASSERT_NE(curtain, nullptr);
    for (auto* canvas : engine.GetScene().FindObjectsOfType<Platform::UI::Canvas>(true)) {
        // Strictly lower, because an equal order would not settle which of the two is drawn on
        // top. The curtain itself is left out of the comparison.
        if (canvas != curtain) EXPECT_LT(canvas->EffectiveSortingOrder(), curtain->EffectiveSortingOrder()) << canvas->Name();
    }
}

TEST_F(ShippedSceneTest, ALostLevelSaysWhyOnTheGameOverPanel) {
    auto roots = Platform::Resources::LoadSceneFile("Scenes/Main");
    ASSERT_TRUE(roots) << roots.Error().ToString();
    engine.Step(Frame);
    auto* panel = engine.GetScene().FindObjectOfType<GameOverPanel>(true);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->_reasonText);
    struct Case {
        bool success;
        const char* reason;
        bool shown;
    };
    // The reason needs both a lost level and a text: an empty one stays hidden, and so does one
    // that comes with a win.
    for (const Case c : {Case{false, "You were shot", true}, Case{false, "You fell", true}, Case{false, "", false},
                         Case{true, "You fell", false}}) {
        SCOPED_TRACE(c.reason);
        // The completion can be null here because no button is pressed.
        KavroNavigation::Nav::Panel()->ChangePanel(std::make_shared<GameOverPanelParams>(c.success, 100, nullptr, 0, c.reason));
        for (int i = 0; i < 3; ++i) engine.Step(Frame);
        ASSERT_TRUE(panel->GetGameObject().ActiveSelf());
        EXPECT_EQ(panel->_reasonText->GetGameObject().ActiveInHierarchy(), c.shown);
        if (c.shown) EXPECT_EQ(panel->_reasonText->text, c.reason);
        KavroNavigation::Nav::Panel()->Close();
    }
}

TEST_F(ShippedSceneTest, EveryTextIsReadableAndOnScreenOnASmallPhone) {
    auto roots = Platform::Resources::LoadSceneFile("Scenes/Main");
    ASSERT_TRUE(roots) << roots.Error().ToString();
    engine.Step(Frame);
    const auto texts = engine.GetScene().FindObjectsOfType<Platform::UI::Text>(true);
    // Makes sure that the loops below have something to check; an empty list would pass unseen.
    ASSERT_GT(texts.size(), 10u);
    // Show every text's panel so the layout places it.
    for (auto* text : texts) {
        // Walks up to the root, since one inactive parent is enough to keep a text out of the
        // layout.
        for (Platform::Transform* t = &text->GetTransform(); t; t = t->Parent()) t->GetGameObject().SetActive(true);
    }
    struct Size {
        int width, height;
    };
    for (const Size s : {Size{360, 640}, Size{1080, 1920}, Size{1080, 2340}, Size{720, 1280}}) {
        // No frame is stepped between the resize and the reads below, so corners and scale have to
        // follow the new size on their own.
        ASSERT_TRUE(Platform::Screen::SetResolution(s.width, s.height));
        for (auto* text : texts) {
            const auto corners = text->GetComponent<Platform::UI::RectTransform>()->GetScreenCorners();
            const float scale = text->GetCanvas()->scaleFactor();
            // The font size times the canvas scale is the height in pixels. It must reach 5% of
            // the screen width: 18 pixels at 360, 54 at 1080.
            EXPECT_GE(text->fontSize * scale, 0.05f * s.width) << text->GetGameObject().Name() << " at " << s.width;
            for (const glm::vec2& c : corners) {
                // Half a pixel of slack on each side allows for rounding in the layout.
                EXPECT_GE(c.x, -0.5f) << text->text << " at " << s.width;
                EXPECT_LE(c.x, s.width + 0.5f) << text->text << " at " << s.width;
                EXPECT_GE(c.y, -0.5f) << text->text << " at " << s.width;
                EXPECT_LE(c.y, s.height + 0.5f) << text->text << " at " << s.width;
            }
        }
    }
}
