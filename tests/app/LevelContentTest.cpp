// What the shipped content shows a player besides the play itself: the score platforms carry
// their multiplier, glass panes stand in frames, and the tutorials point with a hand picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/GameComponents.h"
#include "game/flow/EndPlatformPart.h"
#include "game/gameplay/BreakableGlassBehaviour.h"
#include "game/ui/TutorialBase.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/Rendering.h"
#include "platform/motion/MotionComponents.h"
#include "platform/ui/Image.h"

namespace fs = std::filesystem;

namespace {

// A value-parameterised suite, so each level name gets its own fixture object. The engine member
// is built with that fixture and dropped after the test, and no scene objects carry over from one
// level to the next.
class LevelContentTest : public ::testing::TestWithParam<std::string> {
protected:
    // Runs after the engine member is constructed and before the test body loads its scene. The
    // component types and the asset root therefore have to be set here, ahead of the first load.
    void SetUp() override {
        Game::RegisterGameComponents();
        Platform::RegisterMotionComponents();
        Platform::RegisterRenderComponents();
        Platform::Resources::SetRoot(ROOFSHOT_SOURCE_ASSETS);
    }
    Platform::Engine engine;
};

// Every score platform has an "xN" label of strokes lying on it, N its multiplier.
TEST_P(LevelContentTest, ScorePlatformsCarryTheirMultiplier) {
    // The parameter is the bare name: "3" loads Levels/Level_3. A failed load ends the test here
    // with the loader's message, before the scene is searched.
    auto roots = Platform::Resources::LoadSceneFile("Levels/Level_" + GetParam());
    ASSERT_TRUE(roots) << roots.Error().ToString();
    auto& scene = engine.GetScene();
    const auto parts = scene.FindObjectsOfType<Game::Scripts::Behaviours::EndPlatformPart>(true);
    // Without a minimum, a level with no platforms would skip the loop and pass.
    ASSERT_GE(parts.size(), 6u);
    for (const auto* part : parts) {
        // Platform and label are matched by object name alone, so a platform with multiplier 3
        // needs an object called "Label x3". Renaming labels in the content breaks this lookup.
        const std::string name = "Label x" + std::to_string(part->ScoreMultiplier);
        Platform::GameObject* label = scene.Find(name);
        ASSERT_NE(label, nullptr) << name;
        // Only z is compared, to within 0.01. A label shifted in x or y still passes.
        EXPECT_NEAR(label->GetTransform().Position().z, part->GetTransform().Position().z, 0.01f) << name;
        EXPECT_GE(label->GetComponentsInChildren<Platform::MeshRenderer>().size(), 4u) << name << ": the x and a digit";
    }
}

// The list is fixed, not read from the asset folder: a ninth level is checked only once its name
// is added here.
INSTANTIATE_TEST_SUITE_P(Shipped, LevelContentTest, ::testing::Values("1", "2", "3", "4", "5", "6", "7", "8"),
                         [](const auto& info) { return "Level_" + info.param; });

TEST(ContentPicturesTest, GlassPanesStandInAFrameThatStaysWhenThePaneBreaks) {
    Platform::Engine engine;
    Game::RegisterGameComponents();
    Platform::RegisterRenderComponents();
    Platform::Resources::SetRoot(ROOFSHOT_SOURCE_ASSETS);
    auto asset = Platform::Resources::Load("Templates/GlassPane");
    ASSERT_TRUE(asset) << asset.Error().ToString();
    auto pane = Platform::Resources::Instantiate(asset.Value());
    ASSERT_TRUE(pane) << pane.Error().ToString();
    Platform::GameObject* root = pane.Value();
    // The pane is found by its behaviour, so the template's object names can change freely.
    auto* glass = root->GetComponentInChildren<Game::Scripts::Behaviours::BreakableGlassBehaviour>();
    ASSERT_NE(glass, nullptr);
    // Counts renderers that have no glass behaviour beside them, which leaves the pane itself out
    // of the frame count.
    int frameParts = 0;
    for (auto* r : root->GetComponentsInChildren<Platform::MeshRenderer>())
        if (!r->GetComponent<Game::Scripts::Behaviours::BreakableGlassBehaviour>()) ++frameParts;
    EXPECT_GE(frameParts, 3) << "two posts and a lintel around the pane";
    // If the behaviour sat on the root, the posts and lintel would be the pane's descendants and
    // would move with it.
    EXPECT_NE(&glass->GetGameObject(), root) << "the pane flies alone; the frame is not under it";
}

TEST(ContentPicturesTest, TutorialsPointWithAHandPicture) {
    Platform::Engine engine;
    Game::RegisterGameComponents();
    Platform::Resources::SetRoot(ROOFSHOT_SOURCE_ASSETS);
    auto roots = Platform::Resources::LoadSceneFile("Scenes/Main");
    ASSERT_TRUE(roots) << roots.Error().ToString();
    const auto tutorials = engine.GetScene().FindObjectsOfType<Game::Scripts::Tutorials::TutorialBase>(true);
    // An exact count, so adding or removing a tutorial in the main scene means changing this
    // number.
    ASSERT_EQ(tutorials.size(), 5u);
    for (const auto* tutorial : tutorials) {
        ASSERT_TRUE(tutorial->HandImage) << tutorial->Name();
        const auto* image = tutorial->HandImage->GetComponent<Platform::UI::Image>();
        ASSERT_NE(image, nullptr) << tutorial->Name();
        // Has to stop the loop before the file check, because an empty sprite would make the path
        // below just ".png".
        ASSERT_FALSE(image->sprite.empty()) << tutorial->Name() << ": a plain disc";
        // Sprites are stored relative to the asset root and without an extension, so ".png" is
        // appended to get the file on disk.
        EXPECT_TRUE(fs::exists(fs::path(ROOFSHOT_SOURCE_ASSETS) / (image->sprite + ".png"))) << image->sprite;
    }
}

} // namespace
