// The shipped levels: each one loads cleanly and the built-in player wins it, for a few seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "LevelSession.h"
#include "support/ShippedLevels.h"
#include "game/GameComponents.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/graphics/Rendering.h"
#include "platform/motion/MotionComponents.h"

namespace {

using TestSupport::ShippedLevels;

// The parameter is a level's name without its "Level_" prefix, so each TEST_P body below runs once
// for each name that ShippedLevels returns.
class ShippedLevel : public ::testing::TestWithParam<std::string> {};

TEST(LevelsTest, SeveralDifferentLevelsShip) {
    const auto names = ShippedLevels();
    EXPECT_GE(names.size(), 4u);
    EXPECT_LE(names.size(), 8u);
}

TEST_P(ShippedLevel, ValidatesWithItsTemplates) {
    Platform::Engine engine;
    Game::RegisterGameComponents();
    Platform::RegisterMotionComponents();
    Platform::RegisterRenderComponents();
    Platform::Resources::SetRoot(ROOFSHOT_SOURCE_ASSETS);
    auto valid = Platform::Resources::Validate("Levels/Level_" + GetParam());
    EXPECT_TRUE(valid) << valid.Error().ToString();
}

TEST_P(ShippedLevel, TheAutoplayerWinsItForEverySeed) {
    // A failed ASSERT leaves the whole body, so the seeds after a failing one are not tried for
    // that level.
    for (uint64_t seed : {1u, 2u, 7u}) {
        Roofshot::App::LevelSession::Options options;
        options.level = GetParam();
        options.seed = seed;
        options.autoplay = true;
        Roofshot::App::LevelSession session(options);
        ASSERT_EQ(session.Error(), "");
        // RunToEnd gives an empty optional when the game has not ended within the limit, so it is
        // checked before the two dereferences below.
        const auto outcome = session.RunToEnd(180);
        ASSERT_TRUE(outcome) << "level " << GetParam() << " seed " << seed << " did not end in 180 s";
        EXPECT_EQ(outcome->Name(), "stopped") << "level " << GetParam() << " seed " << seed;
        EXPECT_GE(outcome->multiplier, 2) << "level " << GetParam() << " seed " << seed << ": the drift ended short of the best platforms";
    }
}

TEST(LevelsTest, TheAutoplayerPlaysTheSameGameForTheSameSeed) {
    const auto play = [](uint64_t seed) {
        Roofshot::App::LevelSession::Options options;
        options.level = "3"; // three platforms: ducks and re-presses matter
        options.seed = seed;
        options.autoplay = true;
        Roofshot::App::LevelSession session(options);
        const auto outcome = session.RunToEnd(180);
        // The frame count is compared too, so two games that reach the same multiplier after
        // different lengths still count as different.
        return std::make_tuple(outcome.has_value(), outcome ? outcome->multiplier : -1, session.Frames());
    };
    const auto first = play(5);
    // Two games that both ran out of time could also compare equal, as (false, -1, frames), so the
    // first must really have ended.
    EXPECT_TRUE(std::get<0>(first));
    EXPECT_EQ(play(5), first);
}

// GoogleTest accepts only letters, digits and underscores in these names, which a new level's name
// must respect.
INSTANTIATE_TEST_SUITE_P(Shipped, ShippedLevel, ::testing::ValuesIn(ShippedLevels()),
                         [](const auto& info) { return "Level_" + info.param; });

} // namespace
