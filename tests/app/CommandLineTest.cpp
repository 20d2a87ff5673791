// What the command line accepts, and what the README says it does.
#include <gtest/gtest.h>

#include "GameRun.h"
#include "ServiceSetup.h"
#include "support/ProgramRun.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using TestSupport::RunProgram;

} // namespace

// Adds one bad option at a time to a short headless run and expects exit code 2 with a message
// naming that option.
TEST(CommandLineTest, NumbersThatAreNotNumbersOrDoNotFitAreRefused) {
    struct Case {
        const char* args;
        const char* message;
    };
    // Messages are matched as substrings, so some cases give only their beginning. The last seed
    // is 2^64, one more than the largest 64-bit value.
    const Case cases[] = {
        {"--frame-time nan", "--frame-time: expected a number, got \"nan\""},
        {"--frame-time inf", "--frame-time: expected a number, got \"inf\""},
        {"--frame-time 0.01", "--frame-time: expected a number from 0.1 to 1000"},
        {"--max-seconds nan", "--max-seconds: expected a number, got \"nan\""},
        {"--max-seconds -1", "--max-seconds: expected a number from 0"},
        {"--seed -1", "--seed: expected a whole number from 0 to 18446744073709551615, got \"-1\""},
        {"--seed 1.5", "--seed: expected a whole number"},
        {"--seed 18446744073709551616", "--seed: the seed 18446744073709551616 does not fit in 64 bits"},
    };
    for (const Case& c : cases) {
        // In the --max-seconds cases the option appears twice, the bad value after the good one.
        const auto run = RunProgram(std::string("--headless --max-seconds 0.1 ") + c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.args << ": " << run.output;
    }
    // The largest seed is a seed.
    EXPECT_EQ(RunProgram("--headless --max-seconds 0.1 --seed 18446744073709551615 --data-dir " +
                         TestSupport::Quote((std::filesystem::temp_directory_path() / "roofshot-cli-seed").string()))
                  .exitCode,
              0);
    // The check above does not stop the test when it fails, so the data directory is removed
    // either way.
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / "roofshot-cli-seed");
}

// The expected flags are built from HeadlessDemo itself, so changing its number of games or its
// screenshot directory without updating the README fails here.
TEST(CommandLineTest, TheReadmeDescribesTheHeadlessDemoTheProgramRuns) {
    const auto demo = Roofshot::App::HeadlessDemo({});
    // The number of games is dereferenced below, so the test must stop if there is none.
    ASSERT_TRUE(demo.games);
    std::ifstream in(std::filesystem::path(ROOFSHOT_SOURCE_ASSETS).parent_path() / "README.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    // A file that could not be opened reads as empty text, on which the last check, for an absent
    // phrase, would pass.
    ASSERT_FALSE(readme.empty());
    const std::string flags = "--headless --autoplay --games " + std::to_string(*demo.games) + " --screenshot-dir " +
                              demo.screenshotDir.string();
    EXPECT_NE(readme.find(flags), std::string::npos) << flags;
    EXPECT_EQ(readme.find("10 s of game time"), std::string::npos);
}

TEST(CommandLineTest, TrackerUrlsTheClientCannotUseAreRefusedAndAPathOtherThanTrackerIsTold) {
    using Roofshot::App::HasTrackerPath;
    using Roofshot::App::TrackerUrlProblem;
    struct Case {
        std::string url;
        const char* problem; // nullptr: usable
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/tracker", nullptr},
        {"https://example.org/tracker", nullptr},
        {"HTTPS://Example.org:1/api/tracker/", nullptr},
        {"http://[::1]:65535/tracker", nullptr},
        {"http://[fe80::1%eth0]/tracker", nullptr},
        {"http://localhost", nullptr},
        {"http://my_host.local/tracker", nullptr},
        {"ftp://example.org/tracker", "it must start with http:// or https://"},
        {"example.org/tracker", "it must start with http:// or https://"},
        {"http://", "it names no host"},
        {"http:///tracker", "it names no host"},
        {"http://:8080/tracker", "it names no host"},
        {"http://exa mple.org/tracker", "not printable ASCII"},
        {"http://example.org/my tracker", "not printable ASCII"},
        {"http://example.org/tracker\r\nX-Other: 1", "a line break"},
        {"http://example.org/tracker\n", "a line break"},
        {"http://example.org/tracker\t", "not printable ASCII"},
        {"http://example.org/trackér", "not printable ASCII"},
        {"http://example.org:65536/tracker", "its port must be a number from 1 to 65535"},
        {"http://example.org:99999999999/tracker", "its port must be a number from 1 to 65535"},
        {"http://example.org:0/tracker", "its port must be a number from 1 to 65535"},
        {"http://example.org:/tracker", "its port must be a number from 1 to 65535"},
        {"http://example.org:80x/tracker", "its port must be a number from 1 to 65535"},
        {"http://example.org:-80/tracker", "its port must be a number from 1 to 65535"},
        {"http://user:secret@example.org/tracker", "user name or password"},
        {"http://example.org/tracker?game=1", "query or a fragment"},
        {"http://example.org?x", "query or a fragment"},
        {"http://example.org/tracker#top", "query or a fragment"},
        {"http://ex<ample.org/tracker", "its host has characters a host name cannot have"},
        {"http://[::1/tracker", "no closing ]"},
        {"http://[]/tracker", "its IPv6 host is not one"},
        {"http://[::1]x/tracker", "not a port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto problem = TrackerUrlProblem(c.url);
        if (!c.problem) {
            EXPECT_FALSE(problem) << *problem;
        } else {
            ASSERT_TRUE(problem);
            EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
        }
    }
    const std::pair<const char*, bool> paths[] = {
        {"http://h/tracker", true},        {"http://h/tracker/", true}, {"http://h/api/tracker", true},
        {"http://h:81/x/tracker//", true}, {"http://h/api", false},     {"http://h", false},
        {"http://tracker", false},         {"http://h/trackers", false}, {"http://h/tracker/x", false},
    };
    for (const auto& [url, ok] : paths) EXPECT_EQ(HasTrackerPath(url), ok) << url;
}
