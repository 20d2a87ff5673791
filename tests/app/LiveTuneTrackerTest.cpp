// Quality tuning against the reference tracker on loopback: a finished tuning's report is taken,
// and the next start of a device of the same model gets that setting from the tracker.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/KavLog.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/Screen.h"
#include "platform/os/Http.h"
#include "platform/os/Network.h"
#include "platform/os/Preferences.h"
#include "service_client/KavGm.h"
#include "service_client/KavGmControllerBase.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The tracker is built beside the game.
fs::path TrackerBinary() { return fs::path(ROOFSHOT_BINARY).parent_path().parent_path() / "tracker" / "roofshot-tracker"; }

// Runs the command through the shell and returns its standard output. The exit status is dropped
// and a failed start gives an empty string. Callers notice both through the JSON they parse, which
// is then not an object.
std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// `roofshot-tracker serve` on a free loopback port, stopped with the object.
class Tracker {
public:
    // Forks the tracker with its standard output on a pipe, then blocks until the child prints its
    // first line, exits or runs out of time. On failure the object still exists, with an empty url
    // for the caller to check.
    explicit Tracker(const fs::path& db) {
        int out[2];
        if (::pipe(out) != 0) return;
        _pid = ::fork();
        if (_pid == 0) {
            ::dup2(out[1], 1);
            // The child's error output is discarded, which keeps it out of the test log.
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 2);
            ::close(out[0]);
            // Named strings, because execl takes raw pointers that must stay valid until the
            // process image is replaced. If that fails, the child leaves through _exit(127) and
            // never returns into the test code it was forked from.
            const std::string binary = TrackerBinary().string(), dbText = db.string();
            ::execl(binary.c_str(), binary.c_str(), "serve", "--db", dbText.c_str(), "--listen", "127.0.0.1:0", nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        // At most 20 s for the first line. The loop polls for one second at a time so that it gets
        // to look at the deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 1000) < 0) break;
            char c[256];
            // Reads only when poll reported something, since a read on a quiet pipe would block
            // past the deadline.
            const ssize_t n = p.revents ? ::read(out[0], c, sizeof c) : 0;
            // The parent has closed its own write end, so a child that dies makes read return 0.
            // The wait then ends at once instead of lasting the full 20 s.
            if (p.revents && n <= 0) break;
            if (n > 0) line.append(c, static_cast<size_t>(n));
        }
        ::close(out[0]);
        // A first line "listening on U" sets the url to U, without the newline. With other text,
        // or a line cut short, the url stays empty.
        const std::string prefix = "listening on ";
        if (line.rfind(prefix, 0) == 0 && line.find('\n') != std::string::npos)
            _url = line.substr(prefix.size(), line.find('\n') - prefix.size());
    }
    // The guard matters: after a failed pipe or fork _pid is -1, and kill with -1 signals every
    // process the user may signal. Waiting for the child reaps it and ensures that it has exited
    // before the test goes on.
    ~Tracker() {
        if (_pid <= 0) return;
        ::kill(_pid, SIGTERM);
        int status = 0;
        ::waitpid(_pid, &status, 0);
    }
    // A copy would stop and wait for the same process a second time.
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;
    const std::string& Url() const { return _url; } // ends in /tracker; empty when it did not start

private:
    pid_t _pid = -1;
    std::string _url;
};

} // namespace

TEST(LiveTuneTrackerTest, ATunedSettingIsReportedAndServedToTheNextStartOfTheModel) {
    if (!fs::exists(TrackerBinary())) GTEST_SKIP() << "no tracker built at " << TrackerBinary();
    TestSupport::TempDir dir{"roofshot-livetune-tracker"};
    const fs::path db = dir.Path() / "tracker.db";
    const std::string quotedDb = TestSupport::Quote(db.string());
    // The game is registered in the database file before the tracker opens it, and its id and key
    // are used by both halves of the test. With exceptions off, bad output parses to a discarded
    // value, which the next check rejects.
    const auto game = nlohmann::json::parse(Output(TestSupport::Quote(TrackerBinary().string()) + " game add Roof --db " + quotedDb),
                                            nullptr, false);
    ASSERT_TRUE(game.is_object() && game.contains("secret_key"));
    Tracker tracker(db);
    ASSERT_FALSE(tracker.Url().empty());

    // A first device tunes to 6: 32 fps at 10, then no change at 6.
    {
        Platform::Preferences::Use(nullptr);
        // This override and the debug flag below are static state that outlives the engine. Both
        // are put back at the end of the block.
        Platform::Network::OverrideReachability(Platform::NetworkReachability::ReachableViaLocalAreaNetwork);
        KavroLog::KavLog::IsDebugModeOn = true;
        Platform::EngineLog::Capture log;
        Platform::Engine engine;
        KavroGM::RegisterServiceClientComponents();
        // The deployment is set before the controller is added, so the controller finds the
        // tracker's address when it starts.
        KavroGM::KavGmControllerBase::UseDeployment(
            {tracker.Url(), game["game_id"].get<int32_t>(), game["secret_key"].get<std::string>()});
        engine.GetScene().CreateGameObject("KavGmController")->AddComponent<KavroGM::KavGmController>();
        // Frames of `dt` for `seconds` of the clock; a frame waits while a request is out.
        auto run = [&](double seconds, float dt) {
            // The small margin absorbs rounding in the summed clock, which could otherwise cost
            // one frame too many. 1.5 s in steps of 1/32 s is 48 frames.
            const double end = Platform::Time::RealtimeSinceStartup() + seconds - 1e-6;
            // A limit in real time, so a request that never finishes fails the test instead of
            // hanging it.
            const auto wallEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (Platform::Time::RealtimeSinceStartup() < end && std::chrono::steady_clock::now() < wallEnd) {
                // Steps of zero length let the engine take in an answer while the game clock
                // stands still. Network delay therefore does not count as slow frames.
                while (Platform::Http::InFlight() > 0 && std::chrono::steady_clock::now() < wallEnd) {
                    Platform::Http::WaitForNetwork(20);
                    engine.Step(0);
                }
                engine.Step(dt);
            }
        };
        run(4, 1 / 64.f);
        ASSERT_TRUE(KavroGM::KavGm::IsInitialized());
        KavroGM::KavGmLiveTune& tune = *KavroGM::KavGm::LiveTune();
        // The first round moves the setting from 10 to 6 and the second arrives at 6 again. That
        // unchanged result is what completes the tuning, so one round would not be enough.
        for (int i = 0; i < 2; ++i) {
            tune.TakeSnapshot(1);
            run(1.5, 1 / 32.f);
            tune.ApplyResult();
        }
        // One more second of frames lets the report go out and be answered before the checks.
        run(1, 1 / 32.f);
        EXPECT_TRUE(tune.IsTuningCompleted);
        EXPECT_EQ(tune.CurrentQualitySetting(), 6);
        EXPECT_TRUE(log.Contains("Performance report is sent!"));
        engine.Shutdown(true);
        KavroLog::KavLog::IsDebugModeOn = false;
        Platform::Network::OverrideReachability(std::nullopt);
    }
    Platform::Screen::Reset();
    const auto stats = nlohmann::json::parse(
        Output(TestSupport::Quote(TrackerBinary().string()) + " stats " + std::to_string(game["game_id"].get<int>()) + " --db " +
               quotedDb + " --json"),
        nullptr, false);
    // Asks the database through a separate command, which shows that the tracker stored the report
    // and did not merely accept it.
    EXPECT_EQ(stats["performance_reports"], 1) << stats.dump();

    // The program on the same machine (the same device model) starts with the tracker's setting.
    const fs::path config = dir.Path() / "service.json";
    // Uses the same tracker and game as the first device but a new data directory. No setting is
    // stored there, so the 6 expected below has to come from the tracker.
    std::ofstream(config) << nlohmann::json{{"tracker_url", tracker.Url()}, {"game_id", game["game_id"]},
                                            {"secret_key", game["secret_key"]}}
                                 .dump();
    const fs::path report = dir.Path() / "report.json";
    const auto run = TestSupport::RunProgram("--headless --max-seconds 120 --network online --data-dir " +
                                             TestSupport::Quote((dir.Path() / "data").string()) + " --config " +
                                             TestSupport::Quote(config.string()) + " --report " +
                                             TestSupport::Quote(report.string()));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::ifstream in(report);
    const auto service = nlohmann::json::parse(in)["service"];
    EXPECT_EQ(service["quality_setting"], 6) << service.dump();
    EXPECT_EQ(service["quality_source"], "Remote");
    // A setting taken from the tracker does not count as a tuning finished on this device.
    EXPECT_EQ(service["tuning_completed"], false);
}
