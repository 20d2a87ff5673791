// What the command line accepts, and what the README says it does.
#include <gtest/gtest.h>

#include "GameRun.h"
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
