// Live quality tuning with the controller, a loopback tracker and the virtual clock: the frame
// times the test steps are the frame rates the tuner measures (1/32 s frames read as 32 fps).
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <tuple>

#include "ServiceClientFixture.h"
#include "foundation/CoroutineController.h"
#include "platform/core/Screen.h"
#include "service_client/KavGmLiveTune.h"
#include "service_client/KavGmRequestLog.h"

using namespace ServiceClientTest;
using KavroGM::KavGm;
using KavroGM::KavGmLiveTune;
using KavroGM::LiveTuneSource;

namespace {

constexpr const char* kPerformance = "/tracker/performance";

// An initialisation answer whose game settings switch tuning on or off; `extra` joins the answer.
std::string TuneReply(bool liveTuneEnabled, const std::string& extra = "") {
    // The game settings travel as JSON text inside the JSON answer, so their quotes are escaped
    // and the client has to parse twice. With tuning on, the pieces join to
    // "gameSettings":"{\"liveTuneEnabled\":true}". The outer object stays open until the last
    // line, so `extra` lands beside playerId, not inside the settings text.
    std::string body = std::string(R"({"ServerReturnCode":0,"playerId":77,"gameSettings":"{\"liveTuneEnabled\":)") +
                       (liveTuneEnabled ? "true" : "false") + R"(}")";
    if (!extra.empty()) body += "," + extra;
    return body + "}";
}

// Collects the tuner's events in the order they are raised, so a test can compare whole sequences
// and notice a setting applied twice or a second completion.
class LiveTuneTest : public ServiceFixture {
protected:
    // Boots against a tracker answering `reply`, and records every setting applied.
    KavGmLiveTune& Start(const std::string& reply) {
        // The replies are scripted before Boot so that the first request already finds its answer.
        // Subscribing after Boot is still early enough, because the initialisation answer is taken
        // in by later frames; a subscription made after the first Run would miss the settings
        // applied at start-up.
        server.Script(kInitialize, Reply::Json(200, reply));
        server.Script(kPerformance, Reply::Json(200, R"({"ServerReturnCode":0})"));
        Boot();
        KavGm::LiveTune()->QualitySettingsApplied.Subscribe([this](int q) { applied.push_back(q); });
        KavGm::LiveTune()->TuningCompleted.Subscribe(
            [this](int q, int fps, LiveTuneSource source) { completed.emplace_back(q, fps, source); });
        return *KavGm::LiveTune();
    }

    std::vector<int> applied;
    std::vector<std::tuple<int, int, LiveTuneSource>> completed;
};

} // namespace

// What the start-up does, case by case: a stored setting ends tuning, a server setting is only put
// in force, anything else is measured (30 samples at 15 a second) and decided in one step.
struct StartCase {
    const char* name;
    bool gameSetting;
    std::optional<int> storedSwitch;  // "LiveTuneEnabled"
    std::optional<int> storedSetting; // "qualitySetting"
    std::string extra;                // more of the initialisation answer
    float frame;                      // the frame time while it runs
    // In the order applied. Empty means the screen and the frame limit must still have their
    // untouched values.
    std::vector<int> applied;
    LiveTuneSource source;
    bool completed;
    const char* line; // a debug or error line it writes
};

// gtest finds this by argument-dependent lookup, so it has to stay in the struct's own namespace.
// Without it a failing case is printed as raw bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class LiveTuneStartTest : public LiveTuneTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(LiveTuneStartTest, AppliesWhatItShould) {
    const StartCase& c = GetParam();
    // Written before the client boots, since the start-up reads them. An empty optional leaves the
    // key absent, which is not the same as 0: an absent switch means on.
    if (c.storedSwitch) Platform::Preferences::SetInt("LiveTuneEnabled", *c.storedSwitch);
    if (c.storedSetting) Platform::Preferences::SetInt("qualitySetting", *c.storedSetting);
    KavGmLiveTune& tune = Start(TuneReply(c.gameSetting, c.extra));
    // The 30 samples take 2 s, so 4 s leaves room for the initialisation before them and the
    // decision after them.
    Run(4, c.frame);
    EXPECT_EQ(applied, c.applied);
    EXPECT_EQ(tune.Source(), c.source);
    EXPECT_EQ(tune.IsTuningCompleted, c.completed);
    if (c.line) EXPECT_TRUE(log.Contains(c.line)) << c.line;
    const bool measured = log.Contains("QuickTune is started. Taking sample");
    // Measuring is expected just when nothing earlier has decided: tuning allowed by the game and
    // the player, no stored setting and no usable server setting. The 48 fps row counts as
    // measured although it applies nothing.
    EXPECT_EQ(measured, c.source == LiveTuneSource::None && !c.completed && c.gameSetting && c.storedSwitch.value_or(1) == 1);
    // Only a finished tuning stores a setting; a start-up never reports.
    EXPECT_EQ(Platform::Preferences::GetInt("qualitySetting", -1), c.storedSetting.value_or(-1));
    EXPECT_TRUE(completed.empty());
    EXPECT_TRUE(server.Requests(kPerformance).empty());
    if (c.applied.empty()) {
        EXPECT_EQ(Platform::Screen::width(), 720);
        EXPECT_EQ(tune.FrameRateLimit(), -1);
        EXPECT_TRUE(tune.VSync());
    } else {
        // Width and height share one factor, from 9/18 at setting 1 to 18/18 at setting 10.
        // Setting 3 gives 11/18, so 720 x 1280 becomes 440 x 782.
        const float m = static_cast<float>(c.applied.back() + 8) / 18.0f;
        EXPECT_EQ(Platform::Screen::width(), std::lround(720 * m));
        EXPECT_EQ(Platform::Screen::height(), std::lround(1280 * m));
        EXPECT_EQ(tune.FrameRateLimit(), 60);
        EXPECT_FALSE(tune.VSync());
    }
}

// The two "Off" rows carry a server setting that must stay unused, and in "Stored" the local 7
// beats the server's 3. The clamped rows show that 11 and 0 are taken as 10 and 1, not refused,
// while a word is refused and leads to measuring. Measured rates follow 1 + 9 * fps / 60: 32 fps
// gives 5.8, so 6, and 16 fps gives 3.4, so 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, LiveTuneStartTest,
    ::testing::Values(
        StartCase{"OffInTheGameSettings", false, {}, {}, R"("qualitySetting":3)", 1 / 32.f, {}, LiveTuneSource::None, false, nullptr},
        StartCase{"OffByThePlayer", true, 0, {}, R"("qualitySetting":3)", 1 / 32.f, {}, LiveTuneSource::None, false, nullptr},
        StartCase{"Stored", true, {}, 7, R"("qualitySetting":3)", 1 / 32.f, {7}, LiveTuneSource::None, true,
                  "Local Config will be applied. QualitySetting: 7"},
        StartCase{"FromTheServer", true, 1, {}, R"("qualitySetting":3)", 1 / 32.f, {3}, LiveTuneSource::Remote, false,
                  "Received QualitySetting from Server. QualitySetting: 3"},
        StartCase{"FromTheServerAsText", true, {}, {}, R"("qualitySetting":" 4")", 1 / 32.f, {4}, LiveTuneSource::Remote, false,
                  "Received QualitySetting from Server. QualitySetting: 4"},
        StartCase{"ClampedToTen", true, {}, {}, R"("qualitySetting":11)", 1 / 32.f, {10}, LiveTuneSource::Remote, false,
                  "Config will be applied. QualitySetting: 11"},
        StartCase{"ClampedToOne", true, {}, {}, R"("qualitySetting":0)", 1 / 32.f, {1}, LiveTuneSource::Remote, false,
                  "Set QualitySetting: 1"},
        StartCase{"MalformedThenMeasuredAt32", true, {}, {}, R"("qualitySetting":"high")", 1 / 32.f, {6}, LiveTuneSource::None,
                  false, "Server returned MALFORMED QualitySetting"},
        StartCase{"NoneThenMeasuredAt16", true, {}, {}, "", 1 / 16.f, {3}, LiveTuneSource::None, false,
                  "QuickTune is finished. Average FPS: 16, QualitySetting: 3"},
        StartCase{"NoneThenMeasuredFastEnough", true, {}, {}, "", 1 / 48.f, {}, LiveTuneSource::None, false,
                  "Average FPS: 48, No need to QuickTune!"}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// The table fits 1 + 9 * fps / target, rounded and then clamped to 1..10. The ties tell the
// rounding modes apart: 10 of 60 is 2.5 and gives 2, 50 of 60 is 8.5 and gives 8, where rounding
// halves up would give 3 and 9. A negative rate ends at 1 and 200 fps at 10.
TEST(LiveTuneMathTest, TheCalculatedSettingRoundsHalvesToEvenAndStaysInRange) {
    struct Case {
        float fps;
        int target;
        int setting;
    };
    for (const Case& c : {Case{0, 60, 1}, Case{20, 60, 4}, Case{30, 60, 6}, Case{45, 60, 8}, Case{10, 60, 2}, Case{50, 60, 8},
                          Case{200, 60, 10}, Case{16, 30, 6}, Case{-5, 60, 1}})
        EXPECT_EQ(KavGmLiveTune::CalculateSetting(c.fps, c.target), c.setting) << c.fps << " fps against " << c.target;
}

// After a start-up that measured 64 fps (no change at setting 10), snapshots of chosen rates.
class LiveTuneSnapshotTest : public LiveTuneTest {
protected:
    // 64 fps is above the target of 60, so the start-up applies nothing and the tests begin at
    // setting 10 with `applied` empty.
    KavGmLiveTune& StartFast() {
        KavGmLiveTune& tune = Start(TuneReply(true));
        Run(4, 1 / 64.f);
        EXPECT_TRUE(applied.empty());
        EXPECT_TRUE(log.Contains("No need to QuickTune!"));
        return tune;
    }
    // A one-second snapshot at `fps` (a power of two, or 25.6: frame times exact in binary), applied.
    void Snapshot(KavGmLiveTune& tune, float fps) {
        // The snapshot is one second long and the run half a second longer, so its result is
        // waiting when ApplyResult is called. ApplyResult itself gets no frame here, so its direct
        // effects can be checked at once.
        tune.TakeSnapshot(1);
        Run(1.5, 1 / fps);
        tune.ApplyResult();
    }
};

TEST_F(LiveTuneSnapshotTest, SnapshotsMoveTheSettingUntilTheTargetIsReachedThenStoreAndReportIt) {
    KavGmLiveTune& tune = StartFast();
    Snapshot(tune, 32); // 0.53 of the target, better than nothing: the calculated setting
    // The initial rate is that of the first snapshot, not the 64 fps of the start-up, and it is
    // what the report later sends. 1 + 9 * 32 / 60 is 5.8, hence setting 6.
    EXPECT_TRUE(log.Contains("Initial FPS: 32"));
    EXPECT_TRUE(log.Contains("Got better"));
    EXPECT_EQ(applied, (std::vector<int>{6}));
    Snapshot(tune, 64); // reached with a big jump: halfway back up
    // The drop from 10 to 6 was four steps, so reaching the target does not end the tuning yet:
    // the middle of the two, 8, is tried first.
    EXPECT_TRUE(log.Contains("Target FPS is reached. But There was too big difference try higher value"));
    EXPECT_EQ(applied, (std::vector<int>{6, 8}));
    Snapshot(tune, 64);
    EXPECT_TRUE(log.Contains("Target FPS is reached"));
    EXPECT_TRUE(tune.IsTuningCompleted);
    EXPECT_EQ(Platform::Preferences::GetInt("qualitySetting", -1), 8);
    // The limit becomes the measured 64, not the target of 60.
    EXPECT_EQ(tune.FrameRateLimit(), 64);
    EXPECT_EQ(tune.Source(), LiveTuneSource::Runtime);
    EXPECT_EQ(completed, (std::vector<std::tuple<int, int, LiveTuneSource>>{{8, 64, LiveTuneSource::Runtime}}));
    // The report needs frames to go out and to have its answer taken in.
    Run(0.5);
    EXPECT_TRUE(log.Contains("Performance report is sent!"));

    const auto reports = server.Requests(kPerformance);
    ASSERT_EQ(reports.size(), 1u);
    const auto& r = reports[0];
    EXPECT_EQ(r.method, "POST");
    std::vector<std::string> names;
    for (const auto& [name, value] : r.Form()) names.push_back(name);
    // Compared as an ordered list, so an added, missing or moved field fails. There is no playerId
    // among them.
    EXPECT_EQ(names, (std::vector<std::string>{"clientApiVersion", "secretKey", "gameId", "deviceModel", "deviceOs",
                                               "qualitySetting", "initialFps", "finalFps"}));
    EXPECT_EQ(r.FormValue("gameId"), "7");
    EXPECT_EQ(r.FormValue("qualitySetting"), "8");
    EXPECT_EQ(r.FormValue("initialFps"), "32");
    EXPECT_EQ(r.FormValue("finalFps"), "64");
    EXPECT_EQ(r.FormValue("deviceModel"), KavGm::Config()->DeviceModel());
    EXPECT_FALSE(r.HasHeader("Transfer-Encoding"));
    EXPECT_FALSE(r.HasHeader("Expect"));
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size()));
    // The request log is keyed by the path without the "/tracker" prefix the server sees.
    EXPECT_EQ(KavroGM::KavGmRequestLog::ByPath().at("/performance").sent, 1);

    // Done for good: further measurements only log.
    log.Clear();
    tune.QuickTune();
    tune.TakeSnapshot(1);
    tune.ApplyResult();
    Run(2);
    EXPECT_EQ(applied.size(), 2u);
    EXPECT_EQ(server.Requests(kPerformance).size(), 1u);
    // One line for each of the three refused calls, and nothing else logged in the two seconds
    // after them.
    EXPECT_EQ(log.Lines().size(), 3u);
    EXPECT_TRUE(log.Contains("Tuning is already completed"));
}

TEST_F(LiveTuneSnapshotTest, GoingBackToAMeasuredSettingFinishesOnceWithTheBestSample) {
    KavGmLiveTune& tune = StartFast();
    Snapshot(tune, 32);
    ASSERT_EQ(applied, (std::vector<int>{6}));
    // 1/25.6 s is 5/128 s, so this rate also has a frame time exact in binary.
    Snapshot(tune, 25.6f); // a little worse than at 10: back to 10, which was measured
    EXPECT_TRUE(log.Contains("Gone a little bad, go back and stay"));
    EXPECT_TRUE(log.Contains("We are in a loop, choose best sample and continue"));
    EXPECT_TRUE(log.Contains("## BEST SAMPLE: QualitySetting: 10, FPS: 32"));
    Run(0.5);
    // Setting 10 wins with its 32 fps over setting 6 with 25.6. One entry only: going back and
    // choosing the best sample must not each complete the tuning.
    EXPECT_EQ(completed, (std::vector<std::tuple<int, int, LiveTuneSource>>{{10, 32, LiveTuneSource::Runtime}}));
    EXPECT_EQ(server.Requests(kPerformance).size(), 1u);
    // A second report started while the first is running would write this error.
    EXPECT_FALSE(log.Contains(Platform::LogChannel::Error, "ALREADY exists"));
    EXPECT_EQ(Platform::Preferences::GetInt("qualitySetting", -1), 10);
}

TEST_F(LiveTuneSnapshotTest, ALowSnapshotLowersTheTargetToThirtyForGood) {
    KavGmLiveTune& tune = StartFast();
    Snapshot(tune, 16);
    EXPECT_EQ(tune.TargetFrameRate(), 30);
    // The target is lowered before the setting is calculated: 1 + 9 * 16 / 30 is 5.8, so 6.
    // Against 60 it would have been 3.
    EXPECT_EQ(applied, (std::vector<int>{6})); // 16 fps against 30
    EXPECT_EQ(tune.FrameRateLimit(), 30);
}

TEST_F(LiveTuneSnapshotTest, SnapshotsAreRefusedWhileAResultWaitsAndWithoutSamples) {
    KavGmLiveTune& tune = StartFast();
    tune.ApplyResult();
    EXPECT_TRUE(log.Contains("No Snapshot to Apply"));
    // At 15 samples a second, 0.05 s holds 0.75 of a sample.
    tune.TakeSnapshot(0.05f); // not one sample long
    tune.TakeSnapshot(-1);
    Run(1);
    // One error for each refused length. The count covers the whole log, so the "No Snapshot to
    // Apply" line above must not be on the error channel.
    EXPECT_EQ(log.On(Platform::LogChannel::Error).size(), 2u);
    tune.ApplyResult();
    EXPECT_TRUE(applied.empty());
    tune.TakeSnapshot(1);
    Run(1.5, 1 / 32.f);
    // The first result was not applied, and a new snapshot would replace it, so this one is
    // refused.
    tune.TakeSnapshot(1);
    EXPECT_TRUE(log.Contains("There is unapplied results. Snapshot will NOT be taken"));
}

TEST_F(LiveTuneTest, PerformanceReportsAreSentOnceWhateverTheAnswer) {
    struct Case {
        Reply reply;
        const char* line; // nullptr: neither the success nor the rejection line
        bool failed;
    };
    // A reply with status 200 still counts as failed when its code is not 0 or it is no JSON at
    // all, though it writes neither of the two lines.
    const Case cases[] = {
        {Reply::Json(200, R"({"ServerReturnCode":0})"), "Performance report is sent!", false},
        {Reply::Status(500), "Performance report REJECTED! responseCode: 500 errorCode: status 500", true},
        {Reply::Json(200, R"({"ServerReturnCode":3})"), nullptr, true},
        {Reply::Html(), nullptr, true},
    };
    // Tuning is off, so the reports counted below are the test's own.
    KavGmLiveTune& tune = Start(TuneReply(false));
    Run(1);
    ASSERT_TRUE(KavGm::IsInitialized());
    int64_t failed = 0;
    for (const Case& c : cases) {
        // Cleared for each case, or the success line of the first would satisfy or break the
        // checks of the others.
        log.Clear();
        server.ScriptOnce(kPerformance, c.reply);
        const size_t before = server.Requests(kPerformance).size();
        tune.ReportPerformance(5, 30, 41);
        Run(12); // longer than any retry would wait
        EXPECT_EQ(server.Requests(kPerformance).size(), before + 1);
        if (c.line) EXPECT_TRUE(log.Contains(c.line)) << c.line;
        else {
            EXPECT_FALSE(log.Contains("Performance report is sent!"));
            EXPECT_FALSE(log.Contains("REJECTED"));
        }
        if (c.failed) ++failed;
        EXPECT_EQ(KavroGM::KavGmRequestLog::ByPath().at("/performance").failed, failed);
    }
    EXPECT_EQ(server.Requests(kPerformance).back().FormValue("finalFps"), "41");
    EXPECT_EQ(server.Requests(kPerformance).back().FormValue("playerId"), "");
}

TEST_F(LiveTuneTest, ASecondReportWhileOneIsInFlightIsRefusedAndNoneGoesOutBeforeInitialisation) {
    server.Script(kInitialize, Reply::Status(503));
    Boot();
    // Refused, not queued: the single request counted at the end would otherwise be two.
    KavGm::LiveTune()->ReportPerformance(5, 30, 40);
    Run(0.2);
    EXPECT_TRUE(log.Contains(Platform::LogChannel::Error, "KavGm is NOT Initialized yet!"));

    server.Script(kInitialize, Reply::Json(200, TuneReply(false)));
    // Long enough for the failed initialisation to be tried again.
    Run(11);
    ASSERT_TRUE(KavGm::IsInitialized());
    server.Script(kPerformance, Reply::Json(200, R"({"ServerReturnCode":0})").Delay(300));
    KavGm::LiveTune()->ReportPerformance(5, 30, 40);
    // Called in the same frame as the report before it, which still holds the coroutine key. The
    // different setting, 6, shows at the end which of the two was sent.
    KavGm::LiveTune()->ReportPerformance(6, 30, 40);
    EXPECT_TRUE(log.Contains(Platform::LogChannel::Error, "Coroutine ALREADY exists! Key: KavGmLiveTunePerformanceReport"));
    Run(1);
    ASSERT_EQ(server.Requests(kPerformance).size(), 1u);
    EXPECT_EQ(server.Requests(kPerformance)[0].FormValue("qualitySetting"), "5");
}

TEST_F(LiveTuneTest, ThePlayerSwitchIsStoredAndReadOnce) {
    KavGmLiveTune& tune = Start(TuneReply(true, R"("qualitySetting":3)"));
    EXPECT_FALSE(tune.IsLiveTuneEnabled()) << "off until the game settings allow it";
    EXPECT_FALSE(Platform::Preferences::HasKey("LiveTuneEnabled")) << "absent means on, and reading it writes nothing";
    Run(1);
    EXPECT_TRUE(tune.IsLiveTuneEnabled());
    // Takes effect and is written at once, without a frame; from then on QuickTune only logs,
    // although the game settings allow tuning.
    tune.SetIsLiveTuneEnabled(false);
    EXPECT_EQ(Platform::Preferences::GetInt("LiveTuneEnabled", -1), 0);
    EXPECT_FALSE(tune.IsLiveTuneEnabled());
    tune.QuickTune();
    EXPECT_TRUE(log.Contains("LiveTune is DISABLED"));
}
