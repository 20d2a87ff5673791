// The game's UI on the main scene at phone, tablet and laptop window shapes: what a player reads
// or taps lies whole on the screen and clear of the rest, also right after the window changed size.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "game/GameComponents.h"
#include "game/flow/PlayerData.h"
#include "game/ui/GameOverPanel.h"
#include "game/ui/TutorialController.h"
#include "navigation/Nav.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Screen.h"
#include "platform/core/Transform.h"
#include "platform/os/Preferences.h"
#include "platform/ui/RectTransform.h"
#include "stats/PlayerStats.h"
#include "support/EngineTest.h"

using namespace Game::Scripts;
using Models::PlayerData;

namespace {

// A rectangle in screen coordinates that carries the element's path as its name, so a failed check
// can say which element is meant.
struct ScreenRect {
    std::string name;
    glm::vec2 min, max;
};

class ScreenLayoutTest : public TestSupport::EngineTest {
protected:
    // The order matters: component types, resource root and player stats are set up before the
    // scene is loaded, because its objects may need them from the start.
    void SetUp() override {
        Platform::Preferences::Use(nullptr);
        Game::RegisterGameComponents();
        Platform::Resources::SetRoot(ROOFSHOT_SOURCE_ASSETS);
        Plugins::TovStats::PlayerStats::Initialize(PlayerData::Stats());
        auto roots = Platform::Resources::LoadSceneFile("Scenes/Main");
        // A fatal failure in SetUp keeps the test body from running, so the pointer to the UI is
        // not used when the scene or its root is missing.
        ASSERT_TRUE(roots) << roots.Error().ToString();
        // The panels alone, opened by the test: no level cycle changes them meanwhile.
        Platform::Destroy(engine.GetScene().Find("GameController"));
        StepFrames(1);
        ui = engine.GetScene().Find("UI");
        ASSERT_NE(ui, nullptr);
    }
    void TearDown() override { Platform::Preferences::Use(nullptr); }

    // The screen rectangles of these elements, below the UI root.
    std::vector<ScreenRect> Rects(std::initializer_list<const char*> paths) const {
        // A path that is not found, or has no rectangle, is reported and left out, so the result
        // can be shorter than the list of paths. The checks use EXPECT because ASSERT cannot leave
        // a function that returns a value.
        std::vector<ScreenRect> out;
        for (const char* path : paths) {
            Platform::Transform* t = ui->GetTransform().Find(path);
            auto* rt = t ? t->GetGameObject().GetComponent<Platform::UI::RectTransform>() : nullptr;
            EXPECT_NE(rt, nullptr) << path;
            if (!rt) continue;
            // A hidden element is reported as well: a layout check on something the player does
            // not see would prove nothing.
            EXPECT_TRUE(t->GetGameObject().ActiveInHierarchy()) << path << " is shown";
            const auto corners = rt->GetScreenCorners();
            // Both bounds start at the first corner and grow to take in the others, so the order
            // of the corners does not matter and a rotated element gets the box around it.
            ScreenRect r{path, corners[0], corners[0]};
            for (const glm::vec2 c : corners) {
                r.min = glm::min(r.min, c);
                r.max = glm::max(r.max, c);
            }
            out.push_back(r);
        }
        return out;
    }

    static void ExpectOnScreenAndApart(const std::vector<ScreenRect>& rects) {
        const glm::vec2 size = Platform::Screen::Size();
        // Also used for overlaps, so neighbours that share an edge, or cross it by up to half a
        // unit, still count as apart.
        constexpr float Slack = 0.5f; // rounding of a rect that touches the edge
        for (const ScreenRect& r : rects) {
            EXPECT_TRUE(r.min.x >= -Slack && r.min.y >= -Slack && r.max.x <= size.x + Slack && r.max.y <= size.y + Slack)
                << r.name << " runs off the screen: (" << r.min.x << "," << r.min.y << ")-(" << r.max.x << "," << r.max.y
                << ")";
        }
        // The second index starts after the first, so each pair is compared once and no rectangle
        // is compared with itself.
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j) {
                // The common area runs from the larger minimum to the smaller maximum. Spans of 0
                // to 100 and 90 to 200 share 90 to 100, so 10 in width; spans that do not meet
                // give a negative size. Only an overlap in both directions is a collision.
                const glm::vec2 lo = glm::max(rects[i].min, rects[j].min), hi = glm::min(rects[i].max, rects[j].max);
                EXPECT_FALSE(hi.x - lo.x > Slack && hi.y - lo.y > Slack) << rects[i].name << " overlaps " << rects[j].name;
            }
    }

    Platform::GameObject* ui = nullptr;
};

} // namespace

TEST_F(ScreenLayoutTest, PanelsAndHintsLieOnTheScreenAndApartAtEveryWindowShape) {
    // Portrait and landscape, from 360x640 up to 1200x1600, with narrow and nearly square shapes
    // among them.
    const struct {
        int width, height;
    } screens[] = {{720, 1280}, {360, 640}, {844, 390}, {1280, 720}, {1024, 768}, {1200, 1600}, {390, 844}};

    for (const bool success : {true, false}) {
        KavroNavigation::Nav::Panel()->ChangePanel("InGamePanel");
        StepFrames(3);
        // The hint is started before the sizes are tried, since its text is one of the elements
        // checked against the panel at each size.
        Controllers::TutorialController::Instance()->Play(Tutorials::TutorialType::TapAndHold, [] {}, "Hold to Play", 1);
        StepFrames(3);
        for (const auto& screen : screens) {
            SCOPED_TRACE("in game at " + std::to_string(screen.width) + "x" + std::to_string(screen.height));
            // The panel stays open while the size changes, so this tests the layout adapting and
            // not just being built at that size. One frame later it must already fit.
            ASSERT_TRUE(Platform::Screen::SetResolution(screen.width, screen.height)); // a window resized mid-level
            StepFrames(1);
            ExpectOnScreenAndApart(Rects({"Panels/InGamePanel/LevelText", "Panels/InGamePanel/CoinCounter",
                                          "Panels/InGamePanel/DevOptionsCorner", "Panels/InGamePanel/TapMeter",
                                          "Tutorials/TapAndHold Tutorial/Text"}));
        }
        // Ended before the panel changes, so that the hint does not stay up over the game-over
        // screen.
        Controllers::TutorialController::Instance()->StopActiveTutorial();

        // Apart from the outcome the values are the same in both rounds, so a difference in the
        // result comes from the layout. The window still has the last size of the list above.
        KavroNavigation::Nav::Panel()->ChangePanel(
            std::make_shared<Views::Panels::GameOverPanelParams>(success, 12000, [] {}, 5));
        StepFrames(3);
        // Only the half that belongs to the outcome is looked up, because Rects reports an element
        // that is not shown.
        const char* layout = success ? "Panels/GameOverPanel/Victory/" : "Panels/GameOverPanel/Defeat/";
        // Kept as named strings because Rects takes plain character pointers, which must stay
        // valid throughout the calls below.
        const std::string title = std::string(layout) + "Title";
        const std::string button = std::string(layout) + (success ? "ClaimButton" : "RetryButton");
        for (const auto& screen : screens) {
            SCOPED_TRACE(std::string(success ? "victory" : "defeat") + " at " + std::to_string(screen.width) + "x" +
                         std::to_string(screen.height));
            ASSERT_TRUE(Platform::Screen::SetResolution(screen.width, screen.height));
            StepFrames(1);
            // The title and button differ by outcome, while the score, its coin and the coin
            // counter are shared by both layouts.
            ExpectOnScreenAndApart(Rects({title.c_str(), button.c_str(), "Panels/GameOverPanel/Score",
                                          "Panels/GameOverPanel/ScoreCoin", "Panels/GameOverPanel/CoinCounter"}));
            // The multiplier's box touches the title's (their letters do not): apart from the rest.
            if (success)
                ExpectOnScreenAndApart(Rects({"Panels/GameOverPanel/Victory/Multiplier", button.c_str(),
                                              "Panels/GameOverPanel/Score", "Panels/GameOverPanel/CoinCounter"}));
        }
    }
}
