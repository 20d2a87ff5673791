// What the player sees of each fight of the shipped levels, autoplayed: every enemy still standing
// is inside the picture once the shooter camera has taken over, and the hint shown during the
// fight covers none of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "LevelSession.h"
#include "support/ShippedLevels.h"
#include "game/gameplay/EnemyBehaviour.h"
#include "game/gameplay/PhaseController.h"
#include "game/gameplay/PlayerBehaviour.h"
#include "game/ui/TutorialBase.h"
#include "game/ui/TutorialController.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Screen.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/CameraBrain.h"
#include "platform/ui/RectTransform.h"

namespace {

using Game::Scripts::Behaviours::EnemyBehaviour;
using TestSupport::ShippedLevels;

struct Screen {
    int width, height;
};
void PrintTo(const Screen& screen, std::ostream* out) { *out << screen.width << "x" << screen.height; }

// A box on the screen, in pixels from the bottom left.
struct Box {
    glm::vec2 min{1e9f}, max{-1e9f};
    void Add(glm::vec2 p) {
        min = glm::min(min, p);
        max = glm::max(max, p);
    }
    bool Overlaps(const Box& o) const { return min.x < o.max.x && o.min.x < max.x && min.y < o.max.y && o.min.y < max.y; }
};

// The enemy's body on the screen: feet to hat, arm to arm.
Box OnScreen(const Platform::Camera& camera, const EnemyBehaviour& enemy) {
    const Platform::Transform& t = enemy.GetTransform();
    Box box;
    for (float x : {-0.55f, 0.55f})
        for (float y : {0.0f, 2.1f})
            for (float z : {-0.3f, 0.3f}) {
                const glm::vec3 p = camera.WorldToScreenPoint(t.TransformPoint({x, y, z}));
                box.Add({p.x, p.y});
            }
    return box;
}

// The shown hint's text and hand on the screen; none while no hint is shown.
std::vector<Box> HintBoxes() {
    std::vector<Box> boxes;
    auto* tutorials = Platform::Engine::Get().GetScene().FindObjectOfType<Game::Scripts::Controllers::TutorialController>();
    auto* hint = tutorials ? tutorials->ActiveTutorial() : nullptr;
    if (!hint || !hint->GetGameObject().ActiveInHierarchy()) return boxes;
    for (const Platform::UI::RectTransform* rect : {hint->Text ? hint->Text->GetComponent<Platform::UI::RectTransform>() : nullptr,
                                                    hint->HandImage.Get()}) {
        if (!rect) continue;
        Box box;
        for (glm::vec2 corner : rect->GetScreenCorners()) box.Add(corner);
        // The text's box is wider than its letters: count the middle half of it.
        if (rect != hint->HandImage.Get()) {
            const float quarter = (box.max.x - box.min.x) / 4.0f;
            box.min.x += quarter;
            box.max.x -= quarter;
        }
        boxes.push_back(box);
    }
    return boxes;
}

// A level and a screen size: the picture of a 16:9 phone and of taller ones (20:9, 8:3).
class FightFramingTest : public ::testing::TestWithParam<std::tuple<std::string, Screen>> {
protected:
    void TearDown() override { Platform::Screen::SetResolution(Platform::Screen::DefaultWidth, Platform::Screen::DefaultHeight); }
};

// Plays the level with the autoplayer on the screen and looks at every frame the shooter camera
// shows a fight (once its blend is done); returns those frames' count, the faults added to `faults`.
int LookAtTheFights(const std::string& level, uint64_t seed, Screen screen, std::vector<std::string>& faults) {
    Roofshot::App::LevelSession::Options options;
    options.level = level;
    options.seed = seed;
    options.autoplay = true;
    Roofshot::App::LevelSession session(options);
    EXPECT_EQ(session.Error(), "");
    EXPECT_TRUE(Platform::Screen::SetResolution(screen.width, screen.height));
    const float width = static_cast<float>(screen.width);
    const float height = static_cast<float>(screen.height);
    int looked = 0;
    for (int frame = 0; frame < 60 * 180 && session.Error().empty() && !session.Outcome(); ++frame) {
        session.Step();
        auto* phase = session.Phase();
        auto* brain = Platform::FindSystem<Platform::CameraBrain>();
        const Platform::Camera* camera = Platform::Camera::Main();
        if (!phase || !brain || !camera) continue;
        if (!phase->_shooterCam || brain->ActiveVirtualCamera() != phase->_shooterCam.Get() || brain->IsBlending()) continue;
        const auto* player = phase->Player.Get();
        if (!player || !player->_targetEnemies) continue;
        ++looked;
        const std::vector<Box> hints = HintBoxes();
        for (const auto& ref : *player->_targetEnemies) {
            const EnemyBehaviour* enemy = ref.Get();
            if (!enemy) continue;
            const Box body = OnScreen(*camera, *enemy);
            std::ostringstream where;
            where << "seed " << seed << " frame " << session.Frames() << " " << enemy->GetGameObject().Name() << " at x "
                  << body.min.x << ".." << body.max.x << ", y " << body.min.y << ".." << body.max.y;
            // A little air at the sides; below the level label and the coin counter at the top.
            if (body.min.x < 0.03f * width || body.max.x > 0.97f * width || body.min.y < 0.0f || body.max.y > 0.8f * height)
                faults.push_back("outside the picture: " + where.str());
            for (const Box& hint : hints)
                if (hint.Overlaps(body)) faults.push_back("under the hint: " + where.str());
        }
    }
    return looked;
}

TEST_P(FightFramingTest, EveryStandingEnemyIsInThePictureAndNoHintCoversOne) {
    std::vector<std::string> faults;
    for (uint64_t seed : {1u, 2u})
        EXPECT_GT(LookAtTheFights(std::get<0>(GetParam()), seed, std::get<1>(GetParam()), faults), 10) << "the level has a fight";
    std::string listed;
    for (size_t i = 0; i < faults.size(); i += std::max<size_t>(1, faults.size() / 8)) listed += "\n  " + faults[i];
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, among them:" << listed;
}

INSTANTIATE_TEST_SUITE_P(Shipped, FightFramingTest,
                         ::testing::Combine(::testing::ValuesIn(ShippedLevels()),
                                            ::testing::Values(Screen{720, 1280}, Screen{1080, 2400}, Screen{600, 1600})),
                         [](const auto& info) {
                             const Screen screen = std::get<1>(info.param);
                             return "Level_" + std::get<0>(info.param) + "_" + std::to_string(screen.width) + "x" +
                                    std::to_string(screen.height);
                         });

} // namespace
