// The program's progress and session reports end to end: the reference tracker on loopback, and a
// scripted one that fails on purpose, with a process killed in the middle of an upload.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ProgramRun.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "support/TrackerProcess.h"

namespace {

using TestSupport::ChildProcess;
using TestSupport::Quote;
using TestSupport::Reply;
using TestSupport::RunProgram;
using TestSupport::TrackerProcess;
namespace fs = std::filesystem;

// The fixture's server is configured with the base address "/tracker", and progress uploads arrive
// under this path.
constexpr const char* kProgress = "/tracker/updatePlayerProgress";

// Records by key (step name and status) with their counts.
std::map<std::string, int> Records(const TestSupport::RecordedRequest& r) {
    std::map<std::string, int> out;
    // Parsing with exceptions off gives a discarded value for malformed text. That is not an
    // array, so a request without a readable list yields an empty map.
    const auto list = nlohmann::json::parse(r.FormValue("progress"), nullptr, false);
    if (!list.is_array()) return out;
    // The key is the step name with the status appended: step "L001" with status 1 becomes
    // "L0011", not level 11. Counts of records with the same key are added up.
    for (const auto& rec : list) out[rec.value("stepName", "") + std::to_string(rec.value("status", -1))] += rec.value("stepCount", 0);
    return out;
}

class ProgressProgramTest : public ::testing::Test {
protected:
    // Returns the bare path. Callers quote it for RunProgram, which takes one command line, but
    // not for ChildProcess, which takes separate arguments.
    std::string Config(const std::string& url, int gameId, const std::string& secret) {
        const auto file = dir.Path() / "service.json";
        std::ofstream(file) << nlohmann::json{{"tracker_url", url}, {"game_id", gameId}, {"secret_key", secret}}.dump();
        return file.string();
    }
    // Runs that use these options share one data directory, which is how steps stored by one run
    // reach the next.
    std::string Common() {
        return "--headless --autoplay --data-dir " + Quote((dir.Path() / "data").string()) + " --report " +
               Quote(report.string());
    }
    nlohmann::json Report() {
        std::ifstream in(report);
        return nlohmann::json::parse(in, nullptr, false);
    }
    TestSupport::TempDir dir{"roofshot-progress"};
    // Depends on dir, so it has to stay declared after it.
    fs::path report = dir.Path() / "report.json";
};

} // namespace

TEST_F(ProgressProgramTest, AgainstTheTrackerProgressIsDeliveredAfterAnOfflineStartAndEveryPauseReportsASession) {
    TrackerProcess tracker(dir.Path());
    ASSERT_TRUE(tracker.Ok());
    const std::string config = Quote(Config(tracker.url, tracker.gameId, tracker.secretKey));

    // Offline: the finished steps stay in the data directory.
    auto run = RunProgram(Common() + " --games 2 --network offline --config " + config);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_GE(Report()["service"]["progress_pending"].get<int>(), 2) << "GameStart and the first games";
    // The tracker was running the whole time, so empty progress shows that the offline run sent
    // nothing, not that nobody was listening.
    EXPECT_TRUE(tracker.Stats()["progress"].empty());

    // Online, with a pause and a resume in the script: the stored steps go out with the new ones.
    const auto script = dir.Path() / "lifecycle.txt";
    // Each line is a time in seconds and an event. The script has one pause and one loss of focus,
    // and exactly one session report is expected from the run.
    std::ofstream(script) << "20 pause\n25 resume\n40 unfocus\n41 focus\n";
    run = RunProgram(Common() + " --network online --games 2 --input-script " + Quote(script.string()) + " --config " + config);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto r = Report();
    EXPECT_EQ(r["service"]["progress_pending"], 0) << "the step of the game that ended the run goes out as the run ends" << r.dump();
    EXPECT_EQ(r["service"]["session_reports_sent"], 1);
    const auto stats = tracker.Stats();
    ASSERT_TRUE(stats.is_object());
    EXPECT_EQ(stats["sessions"], 1) << stats.dump();
    const std::string progress = stats["progress"].dump();
    // Counts are added over statuses because only the number of games matters here: two runs of
    // two games make 4. GameStart is left out, as it is not a game.
    int levelRuns = 0; // {"L001":{"1":1}, ...}: runs of each level step by status
    for (const auto& [step, byStatus] : stats["progress"].items())
        if (step != "GameStart")
            for (const auto& [status, count] : byStatus.items()) levelRuns += count.get<int>();
    EXPECT_EQ(levelRuns, 4) << "every game of both runs, the last one too: " << progress;
    EXPECT_NE(progress.find("GameStart"), std::string::npos) << progress;
    EXPECT_NE(progress.find("L001"), std::string::npos) << progress;
    // The secret key is in the config file the program reads and must not turn up in its output.
    EXPECT_EQ(run.output.find(tracker.secretKey), std::string::npos);
}

TEST_F(ProgressProgramTest, WithTrackProgressOffTheTrackerGetsNoProgress) {
    // The second argument is the settings text the tracker hands out, here with progress tracking
    // switched off.
    TrackerProcess tracker(dir.Path(), R"({"trackProgress":false})");
    ASSERT_TRUE(tracker.Ok());
    const auto run = RunProgram(Common() + " --network online --games 3 --config " + Quote(Config(tracker.url, tracker.gameId, tracker.secretKey)));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_LE(Report()["service"]["progress_pending"].get<int>(), 1) << "dropped at each attempt; the last game's step may wait";
    EXPECT_TRUE(tracker.Stats()["progress"].empty()) << tracker.Stats().dump();
}

TEST_F(ProgressProgramTest, AKillDuringAFailingUploadLosesNothingAndTheNextStartDeliversIt) {
    TestSupport::TestHttpServer server;
    // The gameSettings value is JSON text inside a JSON string, hence its escaped quotes.
    server.Script("/tracker/initialize", Reply::Json(200, R"({"ServerReturnCode":0,"playerId":31,"gameSettings":"{\"trackProgress\":true}"})"));
    // The first batch (GameStart) is taken; the one after it, with the first game's step, keeps failing.
    server.ScriptOnce(kProgress, Reply::Json(200, R"({"ServerReturnCode":0})"));
    // Script sets the standing reply, while ScriptOnce above answers a single request. The first
    // upload therefore gets 200 and later ones 503 until the reply is changed.
    server.Script(kProgress, Reply::Json(503, R"({"ServerReturnCode":-1})"));
    const std::string config = Config(server.Url("/tracker"), 7, "kill-test-secret");
    const std::string data = (dir.Path() / "data").string();

    std::map<std::string, int> attempted;
    TestSupport::RecordedRequest killed;
    {
        // The very long time limit keeps the game from ending by itself before the kill.
        ChildProcess game({ROOFSHOT_BINARY, "--headless", "--autoplay", "--network", "online", "--max-seconds", "100000", "--data-dir", data,
                          "--config", config},
                         ChildProcess::Read::None);
        ASSERT_TRUE(game.Started());
        // Wait for a failing upload that carries a level step, then kill the game in the middle of the next one.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Polls until the newest upload, other than the first, carries step L001 with status 1 or
        // 0. If the deadline passes instead, the test goes on, and the check on attempted at the
        // end of the block reports the missing level step.
        while (std::chrono::steady_clock::now() < deadline) {
            const auto requests = server.Requests(kProgress);
            if (requests.size() > 1 && Records(requests.back()).count("L0011") + Records(requests.back()).count("L0010") > 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // From here on an upload is received but not answered, so the next one is still open when
        // the process is killed. The count is taken after the switch, to tell that upload from the
        // earlier ones.
        server.Script(kProgress, Reply::Never());
        const size_t before = server.Requests(kProgress).size();
        // This waits for one more request on any path; the ASSERT_GT after the kill makes sure
        // that a progress upload was among those that arrived.
        ASSERT_TRUE(server.WaitForRequests(server.Requests().size() + 1, 30000));
        ASSERT_TRUE(game.Kill(SIGKILL));
        const auto requests = server.Requests(kProgress);
        ASSERT_GT(requests.size(), before);
        // The least there can be: the accepted GameStart, one failed attempt at the next batch,
        // and the attempt left hanging.
        ASSERT_GE(requests.size(), 3u);
        EXPECT_EQ(Records(requests[0]), (std::map<std::string, int>{{"GameStart1", 1}}));
        // Every attempt at the failing batch is the same request: the same body and key.
        const std::string key = requests[1].Header("Idempotency-Key");
        EXPECT_EQ(key.size(), 32u);
        EXPECT_NE(key, requests[0].Header("Idempotency-Key"));
        // The tracker can recognize a repeat by its key, so a retry must not change the key or add
        // newer steps to the body.
        for (size_t i = 2; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].body, requests[1].body) << i;
            EXPECT_EQ(requests[i].Header("Idempotency-Key"), key) << i;
        }
        // Copied out of the block, because the restarted program's first upload is compared with
        // it.
        killed = requests.back();
        attempted = Records(killed);
        EXPECT_TRUE(attempted.count("L0011") || attempted.count("L0010")) << "a finished game was in the killed upload";
    }

    server.Script(kProgress, Reply::Json(200, R"({"ServerReturnCode":0})"));
    // The killed process can send nothing more, so this count is the index of the restarted
    // program's first upload.
    const size_t before = server.Requests(kProgress).size();
    // The same data directory is the only link to the killed process: whatever is delivered now
    // must have been on disk before SIGKILL.
    const auto run = RunProgram("--headless --network online --max-seconds 30 --data-dir " + Quote(data) + " --config " + Quote(config) +
                                " --report " + Quote(report.string()));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto requests = server.Requests(kProgress);
    ASSERT_GT(requests.size(), before);
    // After the restart the killed upload goes out first, as it went out.
    EXPECT_EQ(requests[before].body, killed.body);
    EXPECT_EQ(requests[before].Header("Idempotency-Key"), killed.Header("Idempotency-Key"));
    std::map<std::string, int> delivered;
    for (size_t i = before; i < requests.size(); ++i)
        for (const auto& [key, count] : Records(requests[i])) delivered[key] += count;
    // At least, not exactly, because the restarted program may add records of its own under the
    // same key. A key that was lost reads as 0 here and fails.
    for (const auto& [key, count] : attempted) EXPECT_GE(delivered[key], count) << key;
    for (size_t i = before + 1; i < requests.size(); ++i)
        EXPECT_NE(requests[i].Header("Idempotency-Key"), killed.Header("Idempotency-Key")) << "later batches have keys of their own";
    EXPECT_EQ(Report()["service"]["progress_pending"], 0);
}
