// The library demos headless: their traces show what the libraries did, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/ProgramRun.h"

namespace {

// The trace's events without their time stamps.
std::vector<std::string> Events(const std::string& output) {
    // Cuts each line after its first space: "0.35 popup opened NewsPopup" becomes "popup opened
    // NewsPopup". Lines without a space are dropped.
    std::vector<std::string> events;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        const auto space = line.find(' ');
        if (space != std::string::npos) events.push_back(line.substr(space + 1));
    }
    return events;
}

// Whether `expected` occurs in `events` in this order (other events may come between).
testing::AssertionResult InOrder(const std::vector<std::string>& events, const std::vector<std::string>& expected) {
    // Index of the next expected event. Taking the earliest match is enough, since it leaves the
    // most events for the rest. An entry listed twice, such as "key blink started", needs two
    // separate occurrences.
    size_t at = 0;
    for (const std::string& e : events)
        if (at < expected.size() && e == expected[at]) ++at;
    if (at == expected.size()) return testing::AssertionSuccess();
    // Here at is below the size, so it names the first event that was not found after its
    // predecessors.
    return testing::AssertionFailure() << "missing, in order: \"" << expected[at] << "\"";
}

// Both lists hold whole events without time stamps and are compared for equality, so "blink tick
// 1" is not satisfied by "fast blink tick 1".
struct DemoCase {
    const char* name;
    std::vector<std::string> expected;
    std::vector<std::string> absent; // never in the trace
};

} // namespace

TEST(DemoProgramTest, EachDemoTracesItsLibraryInOrder) {
    const std::vector<DemoCase> cases = {
        {"navigation",
         {"panel opened HomePanel", "popup opened NewsPopup", "> Register UrgentPopup (stack: ahead of RewardPopup)",
          "popup closed NewsPopup", "popup opened UrgentPopup", "popup closed UrgentPopup", "popup opened RewardPopup",
          "popup closed RewardPopup", "overlay opened LoadingOverlay", "overlay closed LoadingOverlay",
          "panel closed HomePanel", "panel opened ShopPanel", "> done"},
         {"panel opened InGamePanel"}},
        {"routines",
         {"key blink started", "key countdown started", "countdown 3", "blink tick 1",
          "> StartCoroutine blink again without override (refused: the key is taken)", "blink tick 2",
          "key blink stopped", "key blink started", "fast blink tick 1", "key countdown finished", "key blink is running",
          "key countdown is free", "key blink stopped", "delayed action ran", "key delayed finished", "key blink is free",
          "> done"},
         {"blink-2 tick 1", "key blink finished"}},
    };
    // The absent events complete the ordered check, which ignores extras. In routines, "blink-2
    // tick 1" would mean the refused second start ran after all, and "key blink finished" that
    // blink ended by itself instead of being stopped.
    for (const DemoCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = TestSupport::RunProgram(std::string("demo ") + c.name + " --headless");
        // Leaves the whole test, so a demo that fails to run also keeps the later ones from
        // running.
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto events = Events(run.output);
        EXPECT_TRUE(InOrder(events, c.expected)) << run.output;
        for (const std::string& a : c.absent)
            EXPECT_EQ(std::count(events.begin(), events.end(), a), 0) << a << "\n" << run.output;
    }
}

TEST(DemoProgramTest, AnUnknownDemoIsABadCommandLine) {
    const auto run = TestSupport::RunProgram("demo sprites --headless");
    EXPECT_EQ(run.exitCode, 2) << run.output;
    // The message must repeat the unknown name, so that the exit code 2 is tied to that argument.
    EXPECT_NE(run.output.find("sprites"), std::string::npos) << run.output;
}
