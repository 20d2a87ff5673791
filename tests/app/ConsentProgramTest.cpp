// The program on a simulated iPhone with a tracker on loopback: the consent overlay at start,
// tapped as a player taps it; and the social wrapper's event log off iOS.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ProgramRun.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace {

using TestSupport::Quote;
using TestSupport::Reply;
using TestSupport::RunProgram;

// Where the overlay's buttons are at the default 720x1280 (canvas units times 2/3 from the centre).
// The taps come late enough for the loopback tracker's answer (which opens the overlay) even on a
// busy machine: game time runs on without waiting for the network.
constexpr const char* kTapAllow = "8.0 down 360 807\n8.05 up 360 807\n";
// Both taps sit on the centre column x = 360. Allow's 807 is 167 pixels below the centre at 640,
// about 250 canvas units; 947 is 307 pixels, about 460 units. Moving either button in the overlay
// means recomputing its line here.
constexpr const char* kTapLater = "8.0 down 360 947\n8.05 up 360 947\n";

// Each test gets its own tracker and directory, but every run within one test shares the data
// directory. A second run therefore behaves like the next launch of the same installation.
class ConsentProgramTest : public ::testing::Test {
protected:
    // The tracker must have its reply scripted before a run starts. gameSettings and settings are
    // JSON documents carried as strings inside the reply, hence the escaped inner quotes.
    void SetUp() override {
        tracker.Script("/tracker/initialize",
                       Reply::Json(200, R"({"ServerReturnCode":0,"playerId":77,"abTestId":4,"abTestGroup":1,)"
                                        R"("gameSettings":"{\"appStoreId\":\"1\"}",)"
                                        R"("settings":"{\"idfaAuthorizationWithCustomUi\":true}"})"));
        // The URL comes from the running test server, so the config is written per test. The
        // temporary stream closes at the end of the statement, which puts the whole file on disk
        // before the program reads it.
        std::ofstream(dir.Path() / "service.json") << R"({"tracker_url": ")" << tracker.Url("/tracker")
                                                   << R"(", "game_id": 7, "secret_key": "k"})";
    }
    // The taps end at 8.05 s and the run at 9 s, so the program has just under a second of game
    // time to react to them.
    TestSupport::ProgramResult RunOnIphone(const std::string& taps, const std::string& answer) {
        // Opening the stream truncates the file, so a second run never replays the first run's
        // taps; an empty string leaves an empty script.
        std::ofstream(dir.Path() / "taps.txt") << taps;
        return RunProgram("--headless --max-seconds 9 --debug-log --network online --simulate-platform ios --tracking-answer " +
                          answer + " --config " + Quote((dir.Path() / "service.json").string()) + " --input-script " +
                          Quote((dir.Path() / "taps.txt").string()) + " --data-dir " + Quote(data.string()) +
                          " --report " + Quote((dir.Path() / "report.json").string()));
    }
    // Reads the log as one JSON document per line. A log that does not exist gives an empty list,
    // while a malformed line throws and fails the test.
    std::vector<nlohmann::json> Events() const {
        std::vector<nlohmann::json> events;
        std::ifstream in(data / "events.jsonl");
        for (std::string line; std::getline(in, line);) events.push_back(nlohmann::json::parse(line));
        return events;
    }
    // Each run is given the same report path, so this describes the latest run and must be called
    // before the next one.
    nlohmann::json Service() const {
        std::ifstream in(dir.Path() / "report.json");
        return nlohmann::json::parse(in)["service"];
    }
    // Starts the program a second time to read the stored value, which shows that it reached the
    // disk. The output keeps its line end, so callers compare with "1\n".
    std::string Pref(const std::string& key) {
        return RunProgram("prefs get " + key + " --data-dir " + Quote(data.string())).output;
    }

    TestSupport::TestHttpServer tracker;
    TestSupport::TempDir dir{"roofshot-consent"};
    // Initialised from dir, so it must stay declared after it: members are constructed in the
    // order of declaration.
    std::filesystem::path data = dir.Path() / "data";
};

} // namespace

TEST_F(ConsentProgramTest, AllowAsksTheSystemAndTheDecisionGoesOutOnceTheWrapperActivates) {
    const auto run = RunOnIphone(kTapAllow, "allow");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Content Opened: IDFAAuthorizationOverlay"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[IDFAAuthorizationOverlay] : Closing the overlay"), std::string::npos) << "closed by the answer";
    const auto events = Events();
    // An ASSERT, because the lines below index the first two events.
    ASSERT_EQ(events.size(), 2u) << run.output;
    EXPECT_EQ(events[0], nlohmann::json({{"event", "FB_FirstOpen"}}));
    EXPECT_EQ(events[1], nlohmann::json({{"event", "ATTCustomOverlay"},
                                         {"parameters",
                                          {{"AbTestId", 4},
                                           {"AbTestGroup", 1},
                                           {"Result", "Allow"},
                                           {"AtStart", "True"},
                                           {"IsInitial", "True"},
                                           {"Count", 1}}}}));
    EXPECT_NE(run.output.find("FacebookAdvertiserTrackingEnabled: True"), std::string::npos);
    EXPECT_EQ(Service()["tracking_status"], "Authorized");
    EXPECT_EQ(Service()["app_events"], nlohmann::json({"FB_FirstOpen", "ATTCustomOverlay"}));
    EXPECT_EQ(Pref("attOverlayTotalShowCountKey"), "1\n");
    EXPECT_EQ(Pref("idfaAuthorizationRequested"), "1\n");
    EXPECT_EQ(Pref("attSystemAuthorizationStatus"), "3\n");

    // The next start has its answer: no overlay, tracking from the stored status.
    const auto again = RunOnIphone("", "deny");
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(again.output.find("Content Opened: IDFAAuthorizationOverlay"), std::string::npos);
    // This run's answer would be deny, so True can only come from the status stored by the first
    // run.
    EXPECT_NE(again.output.find("AdvertiserTrackingEnabled: True"), std::string::npos);
    // The log survives between launches, so a count still at 2 means the second start added
    // neither event again.
    EXPECT_EQ(Events().size(), 2u);
    EXPECT_EQ(Pref("attOverlayTotalShowCountKey"), "1\n");
}

TEST_F(ConsentProgramTest, LaterReportsAndClosesWithTheConsentStillOpen) {
    // The allow answer is supplied but must stay unused: tapping Later never reaches the system's
    // question, so the status below is still NotDetermined.
    const auto run = RunOnIphone(kTapLater, "allow");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[IDFAAuthorizationOverlay] : Closing the overlay"), std::string::npos) << run.output;
    // Searching for the four lines as one string also checks their order and that nothing is
    // printed between them.
    EXPECT_NE(run.output.find("Result: Later\nAtStart: True\nIsInitial: True\nShowCount: 1"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Wait for authorization!"), std::string::npos);
    EXPECT_TRUE(Events().empty()) << "the wrapper waits for the consent";
    EXPECT_EQ(Service()["tracking_status"], "NotDetermined");
    EXPECT_EQ(Pref("attOverlayTotalShowCountKey"), "1\n");
    // Looks for the digit instead of comparing the whole output, so the test does not depend on
    // what is printed for a key that was never set.
    EXPECT_EQ(Pref("idfaAuthorizationRequested").find('1'), std::string::npos);
}

TEST_F(ConsentProgramTest, TheFirstOpenOfALaunchLeftWithTheConsentOpenIsLoggedByTheLaunchThatDecides) {
    const auto open = RunOnIphone(kTapLater, "allow");
    ASSERT_EQ(open.exitCode, 0) << open.output;
    EXPECT_TRUE(Events().empty()) << "the wrapper waits for the consent";
    const auto decides = RunOnIphone(kTapAllow, "allow");
    ASSERT_EQ(decides.exitCode, 0) << decides.output;
    const auto events = Events();
    ASSERT_GE(events.size(), 1u) << decides.output;
    EXPECT_EQ(events[0], nlohmann::json({{"event", "FB_FirstOpen"}})) << "first of all, though this is no first launch";
    EXPECT_EQ(Service()["tracking_status"], "Authorized");
    const auto again = RunOnIphone("", "allow");
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(Events().size(), events.size()) << "logged once";
}

// Two launches of two games each share one data directory. Logging per launch would give two
// FB_FirstOpen lines, and logging per game would repeat the level event; exactly one of each is
// accepted.
TEST(SocialEventLogProgramTest, FirstOpenAndTheFirstCompletedLevelAreLoggedOncePerInstallation) {
    TestSupport::TempDir dir{"roofshot-events"};
    const std::string args = "--headless --autoplay --games 2 --data-dir " + Quote((dir.Path() / "data").string());
    for (int launch = 0; launch < 2; ++launch) {
        const auto run = RunProgram(args);
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    std::ifstream in(dir.Path() / "data" / "events.jsonl");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Compares raw text, so the order of the lines and their exact formatting count too.
    EXPECT_EQ(lines, (std::vector<std::string>{R"({"event":"FB_FirstOpen"})", R"({"event":"FB_FirstLevelCompleted"})"}));
}
