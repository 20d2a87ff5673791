// The developer options in the running program, as a developer reaches them: a long press in the
// top-left corner, then "Clear all and quit".
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/ProgramRun.h"

namespace fs = std::filesystem;
using TestSupport::Quote;

TEST(DevOptionsProgramTest, ALongPressInTheTopLeftCornerThenClearAllQuitsWithThePreferencesGone) {
    const fs::path dir = fs::temp_directory_path() / ("roofshot-devoptions-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::string data = " --data-dir " + Quote((dir / "data").string());
    ASSERT_EQ(TestSupport::RunProgram("prefs set PlayerLevel int 5" + data).exitCode, 0);
    ASSERT_EQ(TestSupport::RunProgram("prefs set SomeKey string x" + data).exitCode, 0);

    const std::string script = std::string(ROOFSHOT_TEST_DATA) + "/scenarios/devoptions/clear-and-quit.txt";
    const fs::path report = dir / "report.json";
    const auto run = TestSupport::RunProgram("--headless --input-script " + Quote(script) +
                                             " --max-seconds 20 --report " + Quote(report.string()) + data);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::ifstream in(report);
    const auto json = nlohmann::json::parse(in, nullptr, false);
    EXPECT_EQ(json["exit"], "quit") << json.dump();
    EXPECT_LT(json["game_seconds"].get<double>(), 3.5) << "quit at the tap, not at the time limit";
    EXPECT_TRUE(json["games"].empty());

    const auto prefs = TestSupport::RunProgram("prefs list --json" + data);
    ASSERT_EQ(prefs.exitCode, 0) << prefs.output;
    const auto listed = nlohmann::json::parse(prefs.output, nullptr, false);
    ASSERT_TRUE(listed.is_object()) << prefs.output;
    EXPECT_FALSE(listed.contains("PlayerLevel")) << prefs.output;
    EXPECT_FALSE(listed.contains("SomeKey")) << prefs.output;
    fs::remove_all(dir);
}
