// The program as a user runs it: a child process with a data directory and an assets folder.
#include <gtest/gtest.h>

#include "support/ProgramRun.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

using TestSupport::Quote;
using TestSupport::RunProgram;
using Result = TestSupport::ProgramResult;

// Gives each test an empty directory of its own. The tests start the program as a separate process
// and judge it by its exit code, its output and the files it leaves there.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep test processes that run side by side apart. A
        // parameterized test's name contains a slash, so its path is one level deeper and needs
        // create_directories, not create_directory.
        dir = fs::temp_directory_path() / ("roofshot-program-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run never reaches TearDown, and process ids are reused, so old data could
        // otherwise leak into this test.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A copy of the shipped assets with one file replaced.
    fs::path AssetsWith(const std::string& relative, const std::string& text) {
        const fs::path assets = dir / "assets";
        // Existing files are not overwritten but raise an error, so a test can call this only
        // once.
        fs::copy(ROOFSHOT_SOURCE_ASSETS, assets, fs::copy_options::recursive);
        // The temporary stream is flushed and closed at the end of this statement, before any
        // child process opens the file.
        std::ofstream(assets / relative) << text;
        return assets;
    }
    fs::path dir;
};

} // namespace

TEST_F(ProgramTest, HeadlessRunStoresTheDefaultsAndReports) {
    const fs::path data = dir / "data";
    const fs::path report = dir / "r.json";
    // Two seconds of game time must come out as the 120 frames checked below, that is 60 frames a
    // second.
    Result run = RunProgram("--headless --max-seconds 2 --data-dir " + Quote(data) + " --report " + Quote(report));
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // A second process reads the preferences, so the values must have reached the disk.
    Result list = RunProgram("prefs list --json --data-dir " + Quote(data));
    ASSERT_EQ(list.exitCode, 0) << list.output;
    const auto prefs = nlohmann::json::parse(list.output);
    EXPECT_EQ(prefs["CurrencyAmount"], (nlohmann::json{{"type", "int"}, {"value", 0}}));
    EXPECT_EQ(prefs["PlayerLevel"], (nlohmann::json{{"type", "int"}, {"value", 1}}));
    EXPECT_EQ(prefs["FirstLevelCompleted"], (nlohmann::json{{"type", "bool"}, {"value", false}}));
    EXPECT_EQ(prefs["Vibration"], (nlohmann::json{{"type", "bool"}, {"value", true}}));

    std::ifstream in(report);
    const auto r = nlohmann::json::parse(in);
    EXPECT_EQ(r["exit"], "max-seconds");
    EXPECT_EQ(r["frames"], 120);
    EXPECT_NEAR(r["game_seconds"].get<double>(), 2.0, 1e-3);
    EXPECT_TRUE(r["games"].is_array());
}

TEST_F(ProgramTest, StoredProgressSurvivesAndTheCommandEditsIt) {
    const fs::path data = dir / "data";
    // The data directory does not exist yet, so the command has to create it. The run that follows
    // must not put the default level 1 back.
    ASSERT_EQ(RunProgram("prefs set PlayerLevel int 4 --data-dir " + Quote(data)).exitCode, 0);
    ASSERT_EQ(RunProgram("--headless --max-seconds 1 --data-dir " + Quote(data)).exitCode, 0);
    Result get = RunProgram("prefs get PlayerLevel --data-dir " + Quote(data));
    // The whole output is compared: the value and one newline, with nothing else printed around
    // it.
    EXPECT_EQ(get.output, "4\n");
}

// Where a run stops before playing: its exit code, its message, and a report only once the
// engine ran (then with "exit": "error").
TEST_F(ProgramTest, RunsThatCannotStartExitWithTheirCodeAndReportOnlyOnceTheEngineRan) {
    // A plain file as the parent makes creating the data directory fail whatever the user's rights
    // are.
    const fs::path notADir = dir / "file";
    std::ofstream(notADir) << "x";
    const fs::path brokenScene = AssetsWith("Scenes/Main.json", "{");
    // One row per failure: the options added to the common command line, and what must come of
    // them. Code 2 goes with bad arguments or content, code 1 with a directory that cannot be
    // made.
    struct Case {
        std::string options;
        int exitCode;
        const char* message;
        bool report;
    } cases[] = {
        {"--assets " + Quote(dir / "missing"), 2, "does not exist", false},
        {"--input-script " + Quote(dir / "missing.txt"), 2, "missing.txt", false},
        {"--data-dir " + Quote(notADir / "data"), 1, "cannot create the data directory", false},
        {"--assets " + Quote(brokenScene), 2, "Scenes/Main.json", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const fs::path report = dir / "r.json";
        // All rows share one report path, so a file from an earlier row would hide a missing or
        // unwanted report.
        fs::remove(report);
        // The row that tests --data-dir brings its own; the others get a usable one so that only
        // their own option can fail.
        const std::string data = c.options.find("--data-dir") == std::string::npos ? " --data-dir " + Quote(dir / "data") : "";
        Result run = RunProgram("--headless --max-seconds 1 " + c.options + data + " --report " + Quote(report));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        ASSERT_EQ(fs::exists(report), c.report);
        if (!c.report) continue;
        std::ifstream in(report);
        const auto r = nlohmann::json::parse(in);
        EXPECT_EQ(r["exit"], "error");
        EXPECT_EQ(r["frames"], 0);
    }
}

// One replaced asset file and the words its error message must contain. The name becomes the last
// part of the test's name.
struct BrokenFile {
    const char* name;
    const char* file;
    const char* text;
    std::vector<const char*> mentions; // the file, the object and the field named in the message
};

// GoogleTest finds this overload through the type's namespace; without it a failure would print
// the struct's raw bytes.
void PrintTo(const BrokenFile& c, std::ostream* os) { *os << c.name; }

class BrokenContentTest : public ProgramTest, public ::testing::WithParamInterface<BrokenFile> {};

TEST_P(BrokenContentTest, IsRefusedWithExitCodeTwoNamingFileObjectAndField) {
    const BrokenFile& c = GetParam();
    const fs::path assets = AssetsWith(c.file, c.text);
    Result run = RunProgram("--headless --max-seconds 1 --data-dir " + Quote(dir / "data") + " --assets " + Quote(assets));
    // A wrong code does not end the test, so the output is still searched for each expected word.
    EXPECT_EQ(run.exitCode, 2) << run.output;
    for (const char* m : c.mentions) EXPECT_NE(run.output.find(m), std::string::npos) << "missing \"" << m << "\" in:\n" << run.output;
}

// Object names are expected with their quotes, as in "Boss" within the message. In the
// DanglingParent row, parent 42 matches no id, since the only object has id 1.
INSTANTIATE_TEST_SUITE_P(
    Files, BrokenContentTest,
    ::testing::Values(
        BrokenFile{"BadJson", "Scenes/Main.json", "{\"objects\": [ {\"id\": 1,, } ]", {"Scenes/Main.json", "line"}},
        BrokenFile{"UnknownComponent", "Scenes/Main.json",
                   R"({"objects": [{"id": 1, "name": "Boss", "components": [{"type": "NoSuchThing"}]}]})",
                   {"Scenes/Main.json", "\"Boss\"", "NoSuchThing"}},
        BrokenFile{"UnknownField", "Scenes/Main.json",
                   R"({"objects": [{"id": 1, "name": "Curtain", "components": [{"type": "CrossfadeBehaviour", "fields": {"FadeSpeed": 2}}]}]})",
                   {"Scenes/Main.json", "\"Curtain\"", "CrossfadeBehaviour", "FadeSpeed"}},
        BrokenFile{"WrongType", "Scenes/Main.json",
                   R"({"objects": [{"id": 1, "name": "Curtain", "components": [{"type": "CrossfadeBehaviour", "fields": {"CrossfadeIn": "slow"}}]}]})",
                   {"Scenes/Main.json", "\"Curtain\"", "CrossfadeIn"}},
        BrokenFile{"DanglingParent", "Scenes/Main.json", R"({"objects": [{"id": 1, "name": "Orphan", "parent": 42}]})",
                   {"Scenes/Main.json", "\"Orphan\"", "parent"}},
        BrokenFile{"BrokenLevel", "Levels/Level_1.json",
                   R"({"objects": [{"id": 1, "name": "Level_1", "components": [{"type": "LevelBehaviour", "fields": {"speed": 1}}]}]})",
                   {"Levels/Level_1.json", "\"Level_1\"", "speed"}}),
    [](const ::testing::TestParamInfo<BrokenFile>& info) { return std::string(info.param.name); });
