// Quality tuning against the reference tracker on loopback: a finished tuning's report is taken,
// and the next start of a device of the same model gets that setting from the tracker.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "service_client/ServiceClientFixture.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"
#include "support/TrackerProcess.h"

namespace {

namespace fs = std::filesystem;

class LiveTuneTrackerTest : public ServiceClientTest::ServiceFixture {
protected:
    TestSupport::TempDir dir{"roofshot-livetune-tracker"};
    TestSupport::TrackerProcess tracker{dir.Path()};
};

} // namespace

TEST_F(LiveTuneTrackerTest, ATunedSettingIsReportedAndServedToTheNextStartOfTheModel) {
    ASSERT_TRUE(tracker.Ok());

    // A first device tunes to 6: 32 fps at 10, then no change at 6.
    Boot(KavroGM::KavGmDeploymentSettings{tracker.url, tracker.gameId, tracker.secretKey});
    Run(4, 1 / 64.f);
    ASSERT_TRUE(KavroGM::KavGm::IsInitialized());
    KavroGM::KavGmLiveTune& tune = *KavroGM::KavGm::LiveTune();
    for (int i = 0; i < 2; ++i) {
        tune.TakeSnapshot(1);
        Run(1.5, 1 / 32.f);
        tune.ApplyResult();
    }
    Run(1, 1 / 32.f);
    EXPECT_TRUE(tune.IsTuningCompleted);
    EXPECT_EQ(tune.CurrentQualitySetting(), 6);
    EXPECT_TRUE(log.Contains("Performance report is sent!"));
    engine.Shutdown(true);
    const auto stats = tracker.Stats();
    EXPECT_EQ(stats["performance_reports"], 1) << stats.dump();

    // The program on the same machine (the same device model) starts with the tracker's setting.
    const std::string config = tracker.WriteConfig(dir.Path() / "service.json");
    const fs::path report = dir.Path() / "report.json";
    const auto run = TestSupport::RunProgram("--headless --max-seconds 120 --network online --data-dir " +
                                             TestSupport::Quote((dir.Path() / "data").string()) + " --config " +
                                             TestSupport::Quote(config) + " --report " +
                                             TestSupport::Quote(report.string()));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::ifstream in(report);
    const auto service = nlohmann::json::parse(in)["service"];
    EXPECT_EQ(service["quality_setting"], 6) << service.dump();
    EXPECT_EQ(service["quality_source"], "Remote");
    EXPECT_EQ(service["tuning_completed"], false);
}
