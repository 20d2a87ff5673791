// The program's quality setting: where it came from and what it put in force shows in the run
// report's service object; a headless run with pictures draws at the scaled size and shows it
// full size. Headless runs step a virtual clock while the tracker answers in real time: the runs
// are long in game seconds (a fraction of a second of real time) so that the answer arrives.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/ProgramRun.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace {

using TestSupport::Quote;
using TestSupport::Reply;
using TestSupport::RunProgram;

// The settings travel as JSON inside a JSON string, hence the escaped quotes. `extra` is a bare
// member without comma or braces: passing "qualitySetting":3 puts it after gameSettings, and the
// closing brace follows. An empty `extra` adds no comma, which keeps the object valid.
std::string InitializeReply(bool liveTune, const std::string& extra) {
    std::string body = std::string(R"({"ServerReturnCode":0,"playerId":31,"gameSettings":"{\"liveTuneEnabled\":)") +
                       (liveTune ? "true" : "false") + R"(}")";
    return body + (extra.empty() ? "" : "," + extra) + "}";
}

// Width and height of a PNG file, from its header.
std::pair<int, int> PngSize(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // 24 bytes cover the 8-byte signature, the first chunk's length and type, and then width and
    // height. Zero filling makes a file that cannot be opened come out as 0 by 0, which fails the
    // size comparison.
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    // PNG stores numbers with the high byte first. A height of 320 is the bytes 0, 0, 1, 64, which
    // gives 256 + 64.
    auto be = [&](int at) { return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3]; };
    return {be(16), be(20)};
}

struct Case {
    const char* name;
    bool liveTune;
    std::string extra;     // more of the initialisation answer
    const char* frameTime; // --frame-time
    int storedSetting;     // -1: none
    // A null here expects a null in the report, meaning that no setting was put in force.
    nlohmann::json quality, scale, frameRate;
    const char* source;
    bool completed;
};

} // namespace

TEST(LiveTuneProgramTest, TheReportShowsTheAppliedSettingItsRenderScaleAndFrameRate) {
    // The frame times set the measured rate: 1000 / 31.25 is 32 frames a second, 1000 / 16.666
    // about 60. With tuning off the server's 3 is ignored, and a stored 7 wins over the server's
    // 3. The three scales fit (8 + setting) / 18 to four places: 11/18 is 0.6111, 14/18 is 0.7778
    // and 15/18 is 0.8333.
    const Case cases[] = {
        {"off", false, R"("qualitySetting":3)", "16.666", -1, nullptr, nullptr, nullptr, "None", false},
        {"server", true, R"("qualitySetting":3)", "16.666", -1, 3, 0.6111, 60, "Remote", false},
        {"measured at 32 fps", true, "", "31.25", -1, 6, 0.7778, 60, "None", false},
        {"measured at 60 fps", true, "", "16.666", -1, nullptr, nullptr, nullptr, "None", false},
        {"stored", true, R"("qualitySetting":3)", "31.25", 7, 7, 0.8333, 60, "None", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder and tracker, so neither a stored setting nor a recorded
        // request reaches the next one.
        TestSupport::TempDir dir{"roofshot-livetune"};
        const auto data = dir.Path() / "data";
        const auto report = dir.Path() / "report.json";
        TestSupport::TestHttpServer tracker;
        tracker.Script("/tracker/initialize", Reply::Json(200, InitializeReply(c.liveTune, c.extra)));
        const auto config = dir.Path() / "service.json";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the program reads it.
        std::ofstream(config) << R"({"tracker_url": ")" << tracker.Url("/tracker") << R"(", "game_id": 7, "secret_key": "k"})";
        // Stores the setting through the program's own prefs command in the data directory the
        // game run uses, so it is there before the game starts.
        if (c.storedSetting >= 0) {
            const auto set = RunProgram("prefs set qualitySetting int " + std::to_string(c.storedSetting) + " --data-dir " +
                                        Quote(data.string()));
            ASSERT_EQ(set.exitCode, 0) << set.output;
        }
        const auto run = RunProgram("--headless --max-seconds 120 --network online --frame-time " + std::string(c.frameTime) +
                                    " --data-dir " + Quote(data.string()) + " --config " + Quote(config.string()) +
                                    " --report " + Quote(report.string()));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        std::ifstream in(report);
        const auto service = nlohmann::json::parse(in)["service"];
        EXPECT_EQ(service["quality_setting"], c.quality) << service.dump();
        // JSON numbers are compared exactly, so the report must hold the scale already rounded to
        // four places; 0.61111 would not match 0.6111.
        EXPECT_EQ(service["render_scale"], c.scale);
        EXPECT_EQ(service["target_frame_rate"], c.frameRate);
        EXPECT_EQ(service["quality_source"], c.source);
        EXPECT_EQ(service["tuning_completed"], c.completed);
        EXPECT_TRUE(tracker.Requests("/tracker/performance").empty()) << "a start-up alone never finishes tuning";
    }
}

TEST(LiveTuneProgramTest, PicturesOfAScaledRunAreFullSize) {
    TestSupport::TempDir dir{"roofshot-livetune"};
    TestSupport::TestHttpServer tracker;
    tracker.Script("/tracker/initialize", Reply::Json(200, InitializeReply(true, R"("qualitySetting":1)")));
    const auto config = dir.Path() / "service.json";
    std::ofstream(config) << R"({"tracker_url": ")" << tracker.Url("/tracker") << R"(", "game_id": 7, "secret_key": "k"})";
    const auto shots = dir.Path() / "shots";
    const auto report = dir.Path() / "report.json";
    const auto run = RunProgram("--headless --max-seconds 30 --network online --resolution 180x320 --screenshot-every 600"
                                " --screenshot-dir " + Quote(shots.string()) + " --data-dir " + Quote((dir.Path() / "data").string()) +
                                " --config " + Quote(config.string()) + " --report " + Quote(report.string()));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::ifstream in(report);
    // Shows that the tracker's setting was in force. Without that, full-size pictures would say
    // nothing about a scaled run.
    EXPECT_EQ(nlohmann::json::parse(in)["service"]["quality_setting"], 1);
    int pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(shots)) {
        ++pictures;
        EXPECT_EQ(PngSize(entry.path()), (std::pair<int, int>{180, 320})) << entry.path();
    }
    // Keeps the size check from passing over an empty folder.
    EXPECT_GE(pictures, 3);
}
