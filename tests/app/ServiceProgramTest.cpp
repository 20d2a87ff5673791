// The program with its service client: a tracker on loopback, none reachable, broken settings.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/ProgramRun.h"
#include "support/SkipUnlessStrict.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace {

using TestSupport::Quote;
using TestSupport::Reply;
using TestSupport::RunProgram;

// Distinctive enough to search for: the tests write it into the settings and then look for it in
// the program's output.
constexpr const char* kSecret = "program-secret-77";

// Runs the program through a command line and checks its exit code, output and report, plus the
// requests that reach a local test server. Settings, saved data and report share one temporary
// directory per test.
class ServiceProgramTest : public ::testing::Test {
protected:
    // Writes service.json and returns its quoted path for the command line. Each call replaces the
    // file, so a path returned earlier then leads to the newer content. trackerUrl goes in without
    // JSON escaping, and more is pasted before the closing brace, so it must begin with a comma,
    // as in `, "game_id": "seven"`.
    std::string Config(const std::string& trackerUrl, const std::string& more = "") {
        const auto file = dir.Path() / "service.json";
        std::ofstream(file) << R"({"tracker_url": ")" << trackerUrl << R"(", "game_id": 7, "secret_key": ")" << kSecret << "\"" << more
                            << "}";
        return Quote(file.string());
    }
    // Three autoplayed games with no time limit, so these runs end by finishing their games.
    std::string Common() {
        return "--headless --autoplay --games 3 --data-dir " + Quote((dir.Path() / "data").string()) + " --report " +
               Quote(report.string());
    }
    nlohmann::json Report() {
        std::ifstream in(report);
        return nlohmann::json::parse(in);
    }
    // Must stay declared before report, whose initialiser calls dir.Path(): members are
    // initialised in order of declaration.
    TestSupport::TempDir dir{"roofshot-service"};
    std::filesystem::path report = dir.Path() / "report.json";
};

} // namespace

TEST_F(ServiceProgramTest, AgainstATrackerOnLoopbackTheClientInitialisesAndTheGamesArePlayed) {
    TestSupport::TestHttpServer tracker;
    // gameSettings and settings are JSON text inside JSON strings, hence the escaped quotes.
    tracker.Script("/tracker/initialize",
                   Reply::Json(200, R"({"ServerReturnCode":0,"playerId":901,"gameSettings":"{\"appStoreId\":\"1\"}","settings":"{\"a\":1}"})"));
    const auto run = RunProgram(Common() + " --network online --config " + Config(tracker.Url("/tracker")));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find(kSecret), std::string::npos);
    const auto r = Report();
    EXPECT_EQ(r["games"].size(), 3u);
    const auto& service = r["service"];
    EXPECT_EQ(service["status"], "Initialized");
    EXPECT_EQ(service["status_sequence"], nlohmann::json({"Initializing", "Initialized"}));
    EXPECT_EQ(service["player_id"], 901);
    // A list of pairs that start with a string becomes a JSON object, while the plain strings in
    // the status check above become an array. One request sent with none failed or retried means
    // the first attempt succeeded.
    EXPECT_EQ(service["requests"]["/initialize"], nlohmann::json({{"sent", 1}, {"failed", 0}, {"retried", 0}}));
    ASSERT_EQ(tracker.Requests("/tracker/initialize").size(), 1u);
    // The secret does have to reach the tracker as a form field; the checks around this one keep
    // it out of the output and the report.
    EXPECT_EQ(tracker.Requests("/tracker/initialize")[0].FormValue("secretKey"), kSecret);
    EXPECT_EQ(r.dump().find(kSecret), std::string::npos);
}

TEST_F(ServiceProgramTest, WithNoTrackerReachableOrConfiguredTheGamesArePlayedOffline) {
    std::string closedPort;
    {
        // Starting a server yields a port that was free a moment ago. The inner scope destroys it
        // before the program runs, so connections to that address are refused.
        TestSupport::TestHttpServer gone; // a port that nobody listens on once it is closed
        closedPort = gone.Url("/tracker");
    }
    struct Case {
        const char* name;
        std::string options;
        bool configured;
    };
    // Both cases must play all three games and exit normally. They differ in whether a tracker is
    // configured, which decides the last check: a printed notice without one, at least one failed
    // /initialize with one.
    for (const Case& c : {Case{"unreachable", "--network online --config " + Config(closedPort), true},
                          Case{"unconfigured", "", false}}) {
        SCOPED_TRACE(c.name);
        const auto run = RunProgram(Common() + " " + c.options);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto r = Report();
        EXPECT_EQ(r["games"].size(), 3u);
        EXPECT_EQ(r["exit"], "games");
        EXPECT_EQ(r["service"]["usable"], true);
        // Without an answer from a tracker the player id stays 0.
        EXPECT_EQ(r["service"]["player_id"], 0);
        EXPECT_EQ(r["service"]["tracker_configured"], c.configured);
        EXPECT_EQ(run.output.find(kSecret), std::string::npos);
        if (!c.configured) EXPECT_NE(run.output.find("no tracker configured"), std::string::npos) << run.output;
        else EXPECT_GE(r["service"]["requests"]["/initialize"]["failed"].get<int>(), 1);
    }
}

TEST_F(ServiceProgramTest, BrokenServiceSettingsAreACommandLineErrorThatNeverShowsTheSecret) {
    const auto file = dir.Path() / "bad.json";
    // The value of game_id is missing, so the JSON breaks right after the secret, where a parse
    // error that quoted the nearby text would reveal it.
    std::ofstream(file) << R"({"tracker_url": "http://127.0.0.1:1/tracker", "secret_key": ")" << kSecret << R"(", "game_id": })";
    for (const std::string& options :
         {"--config " + Quote(file.string()), "--config " + Config("ftp://example/tracker"),
          "--config " + Config("http://127.0.0.1:1/tracker", R"(, "game_id": "seven")"), std::string("--network sometimes"),
          std::string("--simulate-platform windows")}) {
        SCOPED_TRACE(options);
        // The one-second limit keeps the run short should the settings be accepted after all.
        const auto run = RunProgram("--headless --max-seconds 1 --data-dir " + Quote((dir.Path() / "data").string()) + " " + options);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_EQ(run.output.find(kSecret), std::string::npos) << run.output;
    }
}

TEST_F(ServiceProgramTest, AnUnusableTrackerUrlIsACommandLineErrorNamingWhereItCameFrom) {
    struct Case {
        // Pasted into the file with its own quotes, so the \r\n in the second case is a JSON
        // escape that becomes real line-break characters once parsed.
        std::string config; // the tracker_url as JSON text
        const char* environment; // ROOFSHOT_TRACKER_URL, or nullptr
        const char* message;
    };
    // 65536 is one above the highest port. In the last case the file's URL is well formed, so the
    // error can come just from the environment, and the message must name the variable instead of
    // service.json.
    const Case cases[] = {
        {R"("http://127.0.0.1:1/tra cker")", nullptr, "service.json: \"tracker_url\" is not a usable tracker URL: it holds a blank"},
        {R"("http://127.0.0.1:1/tracker\r\n")", nullptr, "service.json: \"tracker_url\" is not a usable tracker URL"},
        {R"("http://127.0.0.1:65536/tracker")", nullptr, "its port must be a number from 1 to 65535"},
        {R"("http://127.0.0.1:1/tracker")", "http://127.0.0.1:123456/tracker",
         "ROOFSHOT_TRACKER_URL is not a usable tracker URL: its port must be a number from 1 to 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        const auto file = dir.Path() / "service.json";
        // Written here instead of through Config, which would put a second pair of quotes around
        // the URL.
        std::ofstream(file) << R"({"tracker_url": )" << c.config << R"(, "game_id": 7, "secret_key": ")" << kSecret << R"("})";
        // The program sees the variable through the test's own environment. It is unset straight
        // after the run, or it would override the file in later runs.
        if (c.environment) ::setenv("ROOFSHOT_TRACKER_URL", c.environment, 1);
        // The URL is checked at startup even with the network offline, so no case needs a server.
        const auto run = RunProgram("--headless --max-seconds 1 --network offline --data-dir " + Quote((dir.Path() / "data").string()) +
                                    " --config " + Quote(file.string()));
        ::unsetenv("ROOFSHOT_TRACKER_URL");
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find(kSecret), std::string::npos) << run.output;
    }
    // A path the tracker does not serve under is told, and the run goes on.
    const auto run = RunProgram("--headless --max-seconds 1 --network offline --data-dir " + Quote((dir.Path() / "data").string()) +
                                " --config " + Config("http://127.0.0.1:1/api"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Searched in two parts because the text between them depends on where the settings came from.
    EXPECT_NE(run.output.find("roofshot: warning: the tracker URL of "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("does not end in /tracker"), std::string::npos) << run.output;
}

TEST_F(ServiceProgramTest, TheEnvironmentOverridesTheSettingsFile) {
    TestSupport::TestHttpServer tracker;
    tracker.Script("/tracker/initialize", Reply::Json(200, R"({"ServerReturnCode":0,"playerId":5,"gameSettings":"{}"})"));
    ::setenv("ROOFSHOT_TRACKER_URL", tracker.Url("/tracker").c_str(), 1);
    ::setenv("ROOFSHOT_GAME_ID", "99", 1);
    ::setenv("ROOFSHOT_SECRET_KEY", "envkey", 1);
    // The file names port 1, game 7 and kSecret, while the environment names the test server, game
    // 99 and "envkey". A request arriving at the server at all proves that the URL was overridden,
    // and its form fields prove the other two. Without --games the run lasts until its 20-second
    // limit.
    const auto run = RunProgram("--headless --max-seconds 20 --network online --simulate-platform android --data-dir " +
                                Quote((dir.Path() / "data").string()) + " --config " + Config("http://127.0.0.1:1/tracker") +
                                " --report " + Quote(report.string()));
    ::unsetenv("ROOFSHOT_TRACKER_URL");
    ::unsetenv("ROOFSHOT_GAME_ID");
    ::unsetenv("ROOFSHOT_SECRET_KEY");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto requests = tracker.Requests("/tracker/initialize");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].FormValue("gameId"), "99");
    EXPECT_EQ(requests[0].FormValue("secretKey"), "envkey");
    // The value sent for --simulate-platform android.
    EXPECT_EQ(requests[0].FormValue("platform"), "2");
    EXPECT_EQ(Report()["service"]["player_id"], 5);
}

TEST_F(ServiceProgramTest, ClosingTheWindowPausesTheGameSoTheSessionIsReported) {
    TestSupport::TestHttpServer tracker;
    tracker.Script("/tracker/initialize", Reply::Json(200, R"({"ServerReturnCode":0,"playerId":77,"gameSettings":"{}"})"));
    tracker.Script("/tracker/updateSession", Reply::Json(200, R"({"ServerReturnCode":0})"));
    // A real window on SDL's off-screen driver, on the wall clock: 3 s of play, then it closes.
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const auto run = RunProgram("--max-seconds 3 --network online --data-dir " + Quote((dir.Path() / "data").string()) +
                                " --config " + Config(tracker.Url("/tracker")) + " --report " + Quote(report.string()));
    ::unsetenv("SDL_VIDEODRIVER");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // If the run ended for another reason or the client never initialised, the session checks
    // below would say nothing about closing the window, so the test goes to the skip macro
    // instead. value() supplies an empty string when the report has no exit entry.
    if (Report().value("exit", "") != "max-seconds" || !Report()["service"]["initialized"].get<bool>())
        ROOFSHOT_SKIP_UNLESS_STRICT() << "no window could be opened here: " << run.output;
    const auto sessions = tracker.Requests("/tracker/updateSession");
    // Exactly one update is expected, so a session reported twice on the way out fails too.
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].FormValue("playerId"), "77");
    // The run lasts 3 s; accepting 2 leaves room for startup and rounding.
    EXPECT_GE(std::stoi(sessions[0].FormValue("duration")), 2);
}
