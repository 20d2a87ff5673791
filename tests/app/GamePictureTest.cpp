// Pictures of the real game as a player sees them: the shipped scene and levels played headless
// in this process and rendered off-screen (Mesa llvmpipe). What a thing shows of itself is
// measured by drawing the same moment twice, once with its meshes hidden: the pixels that change
// are its pixels, whatever the light. Skips only when no GL context can be created at all. With
// ROOFSHOT_TEST_PICTURES=DIR every check leaves its picture there, to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <stdlib.h>

#include "LevelSession.h"
#include "game/flow/CrossfadeBehaviour.h"
#include "game/flow/InGameController.h"
#include "game/flow/PlayerData.h"
#include "game/gameplay/CarBehaviour.h"
#include "game/gameplay/EnemyBehaviour.h"
#include "game/gameplay/EnemyManager.h"
#include "game/gameplay/PhaseController.h"
#include "game/gameplay/PlayerBehaviour.h"
#include "game/ui/CurrencyElement.h"
#include "game/ui/GameOverPanel.h"
#include "game/ui/TapMeterElement.h"
#include "game/ui/TapTutorial.h"
#include "game/ui/TutorialController.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Screen.h"
#include "platform/core/Time.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/input/InputScript.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "render/GlRenderer.h"
#include "render/GlWindow.h"
#include "render/Screenshot.h"
#include "support/SkipUnlessStrict.h"

namespace {

using Game::Scripts::Controllers::Phase;
using Game::Scripts::Controllers::PhaseController;
using Roofshot::App::LevelSession;

constexpr int W = 360, H = 640;

// The screen rectangle of a set of pixels, in pixels from the top left.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int count = 0;
    void Add(int x, int y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
        ++count;
    }
    bool Overlaps(const Box& o) const { return count && o.count && x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
};

bool Differs(const Render::Picture& a, const Render::Picture& b, int x, int y) {
    const auto p = a.At(x, y), q = b.At(x, y);
    return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24;
}

class GamePictureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // llvmpipe draws on this thread: no driver threads are left running when the leak
        // checker stops the process at exit (it has crashed on them under load).
        ::setenv("LP_NUM_THREADS", "0", 0);
        // The largest picture; smaller ones use its bottom-left corner.
        window = Render::GlWindow::OpenOffscreen(720, 1280, windowError).release();
    }
    static void TearDownTestSuite() {
        delete window;
        window = nullptr;
    }
    void SetUp() override {
        if (!window) ROOFSHOT_SKIP_UNLESS_STRICT() << "no GL context can be created here: " << windowError;
    }
    void TearDown() override {
        renderer.reset(); // its GPU objects go while the context lives
        session.reset();
    }

    void Play(LevelSession::Options options, int width = W, int height = H) {
        width_ = width;
        height_ = height;
        session = std::make_unique<LevelSession>(std::move(options));
        ASSERT_EQ(session->Error(), "");
        Platform::Screen::SetResolution(width, height);
        renderer = std::make_unique<Render::GlRenderer>();
    }
    // Steps until pred holds (true) or maxSeconds of game time have passed (false).
    bool StepUntil(const std::function<bool()>& pred, double maxSeconds) {
        const double end = session->GameSeconds() + maxSeconds;
        while (session->GameSeconds() < end) {
            if (pred()) return true;
            session->Step();
        }
        return pred();
    }

    Render::Picture Shot(const std::string& name = {}) {
        renderer->Render(width_, height_);
        Render::Picture p = Render::ReadFramebuffer(width_, height_);
        if (const char* dir = std::getenv("ROOFSHOT_TEST_PICTURES"); dir && !name.empty()) {
            std::string error;
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            std::string test = info->name();
            std::replace(test.begin(), test.end(), '/', '_');
            Render::WritePng(std::string(dir) + "/GamePicture." + test + "." + name + ".png", p, error);
        }
        return p;
    }

    // Where the meshes under these objects show in the picture of this moment.
    Box MeshPixels(const std::vector<Platform::GameObject*>& objects, const Render::Picture& full) {
        std::vector<Platform::MeshRenderer*> hidden;
        for (Platform::GameObject* go : objects)
            for (Platform::MeshRenderer* r : go->GetComponentsInChildren<Platform::MeshRenderer>())
                if (r->Enabled()) {
                    r->SetEnabled(false);
                    hidden.push_back(r);
                }
        const Render::Picture without = Shot();
        for (Platform::MeshRenderer* r : hidden) r->SetEnabled(true);
        return Diff(full, without);
    }
    // Where these UI graphics show in the picture of this moment.
    Box GraphicPixels(const std::vector<Platform::UI::Graphic*>& graphics, const Render::Picture& full) {
        std::vector<Platform::UI::Graphic*> hidden;
        for (Platform::UI::Graphic* g : graphics)
            if (g && g->Enabled()) {
                g->SetEnabled(false);
                hidden.push_back(g);
            }
        const Render::Picture without = Shot();
        for (Platform::UI::Graphic* g : hidden) g->SetEnabled(true);
        return Diff(full, without);
    }
    static Box Diff(const Render::Picture& a, const Render::Picture& b) {
        Box box;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                if (Differs(a, b, x, y)) box.Add(x, y);
        return box;
    }

    PhaseController* Phase() const { return session->Phase(); }
    std::vector<Platform::GameObject*> PlatformEnemies() const {
        std::vector<Platform::GameObject*> out;
        if (auto* phase = Phase())
            if (auto* manager = phase->GetComponent<Game::Scripts::Managers::EnemyManager>())
                for (const auto& e : *manager->CurrentlyActiveEnemies())
                    if (auto* enemy = e.Get()) out.push_back(&enemy->GetGameObject());
        return out;
    }
    std::vector<Platform::GameObject*> Car() const {
        auto* phase = Phase();
        auto* car = phase ? phase->Car.Get() : nullptr;
        if (!car) return {};
        return {&car->GetGameObject()};
    }

    static inline Render::GlWindow* window = nullptr;
    static inline std::string windowError;
    std::unique_ptr<LevelSession> session;
    std::unique_ptr<Render::GlRenderer> renderer;
    int width_ = W, height_ = H;
};

// ---- the fight

class FightPicture : public GamePictureTest, public ::testing::WithParamInterface<std::string> {};

// Every fight of every level, three times a second from half a second after the car touched
// the platform (its enemies stand up and shoot) until the platform is cleared: the
// player's car and the enemies still standing are in the picture, whole.
TEST_P(FightPicture, ShowsThePlayerAndThePlatformsEnemies) {
    LevelSession::Options options;
    options.level = GetParam();
    options.autoplay = true;
    Play(options);
    int samples = 0, fights = 0;
    int fightFrames = 0;
    while (!session->Outcome() && session->GameSeconds() < 120) {
        session->Step();
        const auto enemies = PlatformEnemies();
        if (enemies.empty()) {
            fightFrames = 0;
            continue;
        }
        if (++fightFrames == 1) ++fights;
        if (fightFrames < 30 || (fightFrames - 30) % 20 != 0) continue; // the camera turns in half a second
        const std::string name = "fight" + std::to_string(fights) + "_" + std::to_string(fightFrames);
        const Render::Picture full = Shot(name);
        const Box foes = MeshPixels(enemies, full);
        const Box car = MeshPixels(Car(), full);
        ++samples;
        EXPECT_GE(foes.count, 100 * static_cast<int>(enemies.size())) << name << ": " << enemies.size() << " enemies standing";
        EXPECT_GE(car.count, 3000) << name << ": the player's car";
        if (foes.count) EXPECT_TRUE(foes.x0 > 0 && foes.x1 < W - 1) << name << ": enemies cut by the screen's side";
    }
    EXPECT_TRUE(session->Outcome()) << "the level did not end";
    EXPECT_GE(fights, 1);
    EXPECT_GE(samples, fights);
}

INSTANTIATE_TEST_SUITE_P(Levels, FightPicture, ::testing::Values("1", "2", "3", "4", "5", "6", "7", "8"),
                         [](const auto& info) { return "Level_" + info.param; });

// ---- between levels and after a fall

// A picture shows something when enough of its rows are not one colour (the level, a panel, the
// HUD); an empty sky, with or without a half-faded curtain over it, is one colour a row.
bool ShowsSomething(const Render::Picture& p) {
    int rows = 0;
    for (int y = 0; y < p.height; ++y) {
        const auto first = p.At(0, y);
        for (int x = 1; x < p.width; ++x) {
            const auto c = p.At(x, y);
            if (std::abs(c[0] - first[0]) + std::abs(c[1] - first[1]) + std::abs(c[2] - first[2]) > 9) {
                ++rows;
                break;
            }
        }
    }
    return rows * 20 >= p.height; // 5 % of the rows
}

// The whole picture is the given colour.
bool AllOf(const Render::Picture& p, const Platform::Color& c) {
    const int r = static_cast<int>(c.r * 255), g = static_cast<int>(c.g * 255), b = static_cast<int>(c.b * 255);
    for (int y = 0; y < p.height; y += 4)
        for (int x = 0; x < p.width; x += 4) {
            const auto q = p.At(x, y);
            if (std::abs(q[0] - r) + std::abs(q[1] - g) + std::abs(q[2] - b) > 12) return false;
        }
    return true;
}

// From the claim on the game-over panel until the next level plays: every frame shows the old
// level under its panel, the closed curtain, or the new level; never the empty scene.
TEST_F(GamePictureTest, BetweenLevelsEveryFrameShowsALevelOrTheClosedCurtain) {
    LevelSession::Options options;
    options.level = "1";
    options.autoplay = true;
    Play(options);
    ASSERT_TRUE(StepUntil([&] { return session->Outcome().has_value(); }, 120));
    using Game::Scripts::Views::Panels::GameOverPanel;
    auto* panel = Platform::Engine::Current()->GetScene().FindObjectOfType<GameOverPanel>(true);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(StepUntil([&] { return panel->GetGameObject().ActiveInHierarchy(); }, 5));
    auto* curtain = Game::Scripts::Behaviours::Transitions::CrossfadeBehaviour::Instance();
    ASSERT_NE(curtain, nullptr);
    const Platform::Color closed = curtain->Image()->color.WithAlpha(1.0f);
    // The autoplayer claims; the reward flies; the curtain closes and opens on the next level.
    int frames = 0, curtainFrames = 0;
    bool curtainSeen = false;
    while (frames < 60 * 8) {
        session->Step();
        ++frames;
        const bool up = curtain->GetGameObject().ActiveInHierarchy();
        curtainSeen = curtainSeen || up;
        if (!up && !curtainSeen) continue; // the reward sequence
        if (!up) break;                   // the curtain has lifted: the next level plays
        ++curtainFrames;
        const Render::Picture p = Shot();
        if (!ShowsSomething(p) && !AllOf(p, closed)) {
            Shot("broken_" + std::to_string(curtainFrames));
            ADD_FAILURE() << "frame " << curtainFrames << " of the transition shows neither a level nor the closed curtain";
            break;
        }
    }
    EXPECT_TRUE(curtainSeen);
    EXPECT_GE(curtainFrames, 20) << "a fade in and out of the curtain";
    EXPECT_NE(Phase(), nullptr) << "the next level runs";
}

// A car that falls short of a gap: from the moment it drops until the game-over panel shows,
// the car is in every picture (three times a second).
TEST_F(GamePictureTest, AFallingCarStaysInViewUntilTheGameOverPanel) {
    LevelSession::Options options;
    options.level = "1";
    options.script = Platform::InputScript::Parse("1.5 down 360 900\n1.8 up 360 900\n").events; // too short for the ramp
    Play(options);
    ASSERT_TRUE(StepUntil([&] { auto* p = Phase(); return p && p->Car && p->Car->IsFallen(); }, 20));
    using Game::Scripts::Views::Panels::GameOverPanel;
    auto* panel = Platform::Engine::Current()->GetScene().FindObjectOfType<GameOverPanel>(true);
    ASSERT_NE(panel, nullptr);
    int samples = 0;
    for (int frame = 0; frame < 60 * 20 && !panel->GetGameObject().ActiveInHierarchy(); ++frame) {
        session->Step();
        if (frame % 20 != 0) continue;
        const Render::Picture full = Shot("fall_" + std::to_string(frame));
        const Box car = MeshPixels(Car(), full);
        ++samples;
        EXPECT_GE(car.count, 400) << "frame " << frame << " after the drop: the car is out of view";
    }
    EXPECT_TRUE(session->Outcome() && session->Outcome()->Name() == "fell");
    EXPECT_TRUE(panel->GetGameObject().ActiveInHierarchy());
    EXPECT_GE(samples, 10);
}

// ---- the drift tutorial

class DriftTutorialPicture : public GamePictureTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

// The first drift shows "Tap repeatedly to Charge!" with the tap meter: the whole line is drawn
// (as much ink as in a rect with room to spare) and none of it lies on the meter.
TEST_P(DriftTutorialPicture, TextIsWholeAndClearOfTheTapMeter) {
    const auto [width, height] = GetParam();
    LevelSession::Options options;
    options.level = "1";
    options.autoplay = true;
    Play(options, width, height);
    ASSERT_TRUE(StepUntil([&] { auto* p = Phase(); return p && p->GamePhase == Phase::Drifting; }, 60));
    auto& scene = Platform::Engine::Current()->GetScene();
    auto* tutorial = scene.FindObjectOfType<Game::Scripts::Tutorials::TapTutorial>();
    ASSERT_NE(tutorial, nullptr) << "the drift tutorial shows";
    Platform::UI::Text* text = tutorial->Text.Get();
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->text, "Tap repeatedly to Charge!");
    auto* meter = scene.FindObjectOfType<Game::Scripts::Views::Elements::TapMeterElement>();
    ASSERT_NE(meter, nullptr);
    std::vector<Platform::UI::Graphic*> meterGraphics;
    for (auto* image : meter->GetGameObject().GetComponentsInChildren<Platform::UI::Image>()) meterGraphics.push_back(image);

    const Render::Picture full = Shot("drift_" + std::to_string(width));
    const Box ink = GraphicPixels({text}, full);
    const Box bar = GraphicPixels(meterGraphics, full);
    ASSERT_GT(ink.count, 0);
    ASSERT_GT(bar.count, 0) << "the tap meter shows";
    const int margin = height / 100;
    Box padded = bar;
    padded.y0 -= margin;
    padded.y1 += margin;
    EXPECT_FALSE(ink.Overlaps(padded)) << "text rows " << ink.y0 << "-" << ink.y1 << ", meter rows " << bar.y0 << "-" << bar.y1;
    EXPECT_TRUE(ink.x0 > 0 && ink.x1 < width - 1 && ink.y0 > 0 && ink.y1 < height - 1) << "inside the screen";

    // The same line in a rect with room to spare: nothing may be missing from the real one.
    auto* rect = text->GetComponent<Platform::UI::RectTransform>();
    const glm::vec2 size = rect->sizeDelta;
    rect->sizeDelta = {2000.0f, 1200.0f};
    const Render::Picture roomy = Shot();
    const Box whole = GraphicPixels({text}, roomy);
    rect->sizeDelta = size;
    EXPECT_GE(ink.count * 100, whole.count * 95) << "ink " << ink.count << " of " << whole.count << ": the line is cut";
}

INSTANTIATE_TEST_SUITE_P(Screens, DriftTutorialPicture, ::testing::Values(std::make_pair(720, 1280), std::make_pair(360, 640)),
                         [](const auto& info) { return std::to_string(info.param.first) + "x" + std::to_string(info.param.second); });

} // namespace

// ---- the coin counter

namespace {

struct CounterCase {
    int width, height;
    int32_t coins;
};

class CoinCounterPicture : public GamePictureTest, public ::testing::WithParamInterface<CounterCase> {};

// Any balance up to 9,999,999 shows whole in the coin counter: as much ink as in a rect with
// room to spare, and none of it on the coin icon.
TEST_P(CoinCounterPicture, ShowsTheWholeBalance) {
    const CounterCase c = GetParam();
    LevelSession::Options options;
    options.level = "1";
    Play(options, c.width, c.height);
    Game::Scripts::Models::PlayerData::Instance().SetCurrencyAmount(c.coins);
    auto* curtain = Game::Scripts::Behaviours::Transitions::CrossfadeBehaviour::Instance;
    StepUntil([&] { auto* p = Phase(); return p && curtain() && !curtain()->GetGameObject().ActiveInHierarchy(); }, 10);
    StepUntil([] { return false; }, 1.5); // the count-up to the stored balance
    auto& scene = Platform::Engine::Current()->GetScene();
    auto* counter = scene.FindObjectOfType<Game::Scripts::Views::Elements::CurrencyElement>();
    ASSERT_NE(counter, nullptr);
    Platform::UI::Text* text = counter->_currencyText.Get();
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->text, std::to_string(c.coins));
    std::vector<Platform::UI::Graphic*> icons;
    for (auto* image : counter->GetGameObject().GetComponentsInChildren<Platform::UI::Image>())
        if (&image->GetGameObject() != &counter->GetGameObject()) icons.push_back(image);
    ASSERT_FALSE(icons.empty()) << "the coin icon";

    const Render::Picture full = Shot("coins_" + std::to_string(c.width) + "_" + std::to_string(c.coins));
    const Box ink = GraphicPixels({text}, full);
    const Box icon = GraphicPixels(icons, full);
    ASSERT_GT(ink.count, 0);
    EXPECT_FALSE(ink.Overlaps(icon)) << "text columns " << ink.x0 << "-" << ink.x1 << ", icon " << icon.x0 << "-" << icon.x1;
    // The same balance free to run past its rect (right-aligned, it grows to the left).
    const auto wrap = text->horizontalOverflow;
    const auto truncate = text->verticalOverflow;
    text->horizontalOverflow = Platform::UI::HorizontalWrapMode::Overflow;
    text->verticalOverflow = Platform::UI::VerticalWrapMode::Overflow;
    const Render::Picture roomy = Shot();
    const Box whole = GraphicPixels({text}, roomy);
    text->horizontalOverflow = wrap;
    text->verticalOverflow = truncate;
    EXPECT_GE(ink.count * 100, whole.count * 95) << "ink " << ink.count << " of " << whole.count << ": the balance is cut";
}

INSTANTIATE_TEST_SUITE_P(Balances, CoinCounterPicture,
                         ::testing::Values(CounterCase{360, 640, 99999}, CounterCase{360, 640, 9999999},
                                           CounterCase{720, 1280, 9999999}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "_" +
                                    std::to_string(info.param.coins);
                         });

} // namespace
