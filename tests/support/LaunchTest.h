#pragma once
// The fixture for tests of what the next launch finds: every launch is a fresh engine over the
// same data directory (its preferences database, device id and event log), as a phone keeps an
// app's data between launches. Everything else of a launch ends with its engine.
//
//   class FirstOpenTest : public TestSupport::LaunchTest {};
//   TEST_F(FirstOpenTest, IsSentOnce) {
//       ...
//       Relaunch();
//       EXPECT_FALSE(Platform::Preferences::GetInt("gmFbIsFirstTime", 1));
//   }
#include <filesystem>

#include "platform/os/RunContext.h"
#include "support/EngineTest.h"
#include "support/TempDir.h"

namespace TestSupport {

namespace Detail {
// A base of its own, so that the directory outlives the engine that keeps its database open.
struct LaunchData {
    TempDir data{"roofshot-launch"};
};
} // namespace Detail

class LaunchTest : private Detail::LaunchData, public EngineTest {
protected:
    LaunchTest() { StartRun(); }

    // The app ends as a phone ends it (its quit callbacks run) and starts again.
    void Relaunch() {
        engine.Shutdown();
        RestartEngine();
        StartRun();
    }
    const std::filesystem::path& DataDirectory() const { return data.Path(); }

private:
    void StartRun() {
        Platform::RunContext run;
        run.dataDirectory = data.Path();
        run.Apply();
    }
};

} // namespace TestSupport
