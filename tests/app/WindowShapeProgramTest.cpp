// The game plays the same in a landscape or square window as on a portrait phone: the autoplayer,
// pressing where a player would, wins the same levels with the same scores.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using TestSupport::Quote;

namespace {

// The games of three autoplayed levels at this resolution, as the report gives them.
nlohmann::json PlayThreeLevels(const fs::path& dir, const std::string& resolution) {
    const fs::path report = dir / (resolution + ".json");
    const auto run = TestSupport::RunProgram("--headless --autoplay --games 3 --seed 1 --max-seconds 240 --resolution " +
                                             resolution + " --report " + Quote(report.string()) + " --data-dir " +
                                             Quote((dir / ("data-" + resolution)).string()));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::ifstream in(report);
    const auto json = nlohmann::json::parse(in, nullptr, false);
    EXPECT_EQ(json.value("exit", ""), "games") << resolution << ": " << json.dump();
    nlohmann::json games = nlohmann::json::array();
    if (json.contains("games"))
        for (const auto& g : json["games"])
            games.push_back({{"level", g["level"]}, {"outcome", g["outcome"]}, {"success", g["success"]},
                             {"multiplier", g.value("multiplier", 0)}, {"score", g.value("score", -1)}});
    return games;
}

} // namespace

// One window shape a test, so the three run side by side; each plays the portrait games beside its own.
class WindowShapeProgramTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowShapeProgramTest, ThreeAutoplayedLevelsAreWonInLandscapeAndSquareWindowsAsInPortrait) {
    TestSupport::TempDir dir{"roofshot-window-shape"};
    const nlohmann::json portrait = PlayThreeLevels(dir.Path(), "720x1280");
    ASSERT_EQ(portrait.size(), 3u) << portrait.dump();
    for (const auto& game : portrait) ASSERT_TRUE(game["success"].get<bool>()) << portrait.dump();
    EXPECT_EQ(PlayThreeLevels(dir.Path(), GetParam()), portrait);
}

INSTANTIATE_TEST_SUITE_P(Shapes, WindowShapeProgramTest, ::testing::Values("844x390", "1280x720", "1024x768"),
                         [](const auto& info) { return std::string("w") + std::string(info.param).replace(std::string(info.param).find('x'), 1, "_"); });
