/*
 * Pins down what a logger writes, to which channel, and when it keeps silent. Tests make a logger
 * with a component name and a threshold, write through it and read the captured engine log as
 * pairs of channel and text. A line gets through only if the global switch is on and the threshold
 * admits its level, so the fixture holds the switch on for its tests. Where a table drives the
 * cases, the capture is cleared before each write so that a line can't be credited to the wrong
 * case.
 */
#include "foundation/KavLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/EngineLog.h"

using KavroLog::DebugLevels;
using KavroLog::KavLog;
using Platform::EngineLog;
using Platform::LogChannel;

namespace {

enum class Op { Debug, Info, Warning, Error };

// Lets the tables name a level as data, so one loop can run the same check over all four methods.
void Call(const KavLog& log, Op op, const std::string& message, const std::string& prefix) {
    switch (op) {
    case Op::Debug: log.Debug(message, prefix); break;
    case Op::Info: log.Info(message, prefix); break;
    case Op::Warning: log.Warning(message, prefix); break;
    case Op::Error: log.Error(message, prefix); break;
    }
}

// Turns the global switch on for a test and puts the previous value back.
class KavLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        _saved = KavLog::IsDebugModeOn;
        KavLog::IsDebugModeOn = true;
    }
    void TearDown() override { KavLog::IsDebugModeOn = _saved; }

    EngineLog::Capture capture;

private:
    bool _saved = false;
};

// The switch as the program started: read while this file's statics are made, before main, so no
// test run before this one (in any order, in one process) can change what it sees.
const bool switchAtStart = KavLog::IsDebugModeOn.load();

// A plain TEST, without the fixture whose SetUp turns the switch on.
TEST(KavLogSwitch, IsOffWhenTheProgramStarts) { EXPECT_FALSE(switchAtStart); }

TEST_F(KavLogTest, LineFormatWithAndWithoutNameAndPrefix) {
    struct Case {
        std::string name;
        std::string prefix;
        std::string expected;
    };
    // The decorated name brings its own trailing space and the colon follows the prefix directly,
    // so a name without a prefix leaves a gap before the colon, and neither of them leaves just ":
    // M".
    const std::vector<Case> cases = {
        {"KavGmConfig", "", "[KavGmConfig] : M"},
        {"KavGmConfig", "Init", "[KavGmConfig] [Init]: M"},
        {"", "", ": M"},
        {"", "Init", "[Init]: M"},
    };
    for (const auto& c : cases) {
        capture.Clear();
        KavLog log(c.name, DebugLevels::None);
        log.Info("M", c.prefix);
        // Has to end the test on failure, since the next line reads the first entry, which an
        // empty capture lacks.
        ASSERT_EQ(capture.Lines().size(), 1u) << c.name << "/" << c.prefix;
        EXPECT_EQ(capture.Lines()[0].second, c.expected);
    }
}

TEST_F(KavLogTest, EachLevelGoesToItsChannelAndDebugIsMarked) {
    struct Case {
        Op op;
        LogChannel channel;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {Op::Debug, LogChannel::Warning, "[DEBUG] [Comp] [P]: text"},
        {Op::Info, LogChannel::Info, "[Comp] [P]: text"},
        {Op::Warning, LogChannel::Warning, "[Comp] [P]: text"},
        {Op::Error, LogChannel::Error, "[Comp] [P]: text"},
    };
    const KavLog log("Comp", DebugLevels::None);
    for (const auto& c : cases) {
        capture.Clear();
        Call(log, c.op, "text", "P");
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(capture.Lines()[0].first, c.channel) << c.expected;
        EXPECT_EQ(capture.Lines()[0].second, c.expected);
    }
}

TEST_F(KavLogTest, ThresholdDecidesWhichLevelsAreWritten) {
    struct Case {
        DebugLevels threshold;
        // Written for Debug, Info, Warning, Error.
        std::vector<bool> written;
    };
    // A threshold admits its own level and the more severe ones. Exception has no write method
    // here and acts like Error: it drops a Warning and lets an Error through. Special drops all
    // four, while None admits all four.
    const std::vector<Case> cases = {
        {DebugLevels::None, {true, true, true, true}},
        {DebugLevels::Debug, {true, true, true, true}},
        {DebugLevels::Info, {false, true, true, true}},
        {DebugLevels::Warning, {false, false, true, true}},
        {DebugLevels::Exception, {false, false, false, true}},
        {DebugLevels::Error, {false, false, false, true}},
        {DebugLevels::Special, {false, false, false, false}},
    };
    const Op ops[] = {Op::Debug, Op::Info, Op::Warning, Op::Error};
    for (const auto& c : cases) {
        const KavLog log("T", c.threshold);
        for (size_t i = 0; i < 4; ++i) {
            capture.Clear();
            Call(log, ops[i], "m", "");
            EXPECT_EQ(!capture.Lines().empty(), c.written[i])
                << "threshold " << static_cast<int>(c.threshold) << ", op " << i;
        }
    }
}

TEST_F(KavLogTest, ThresholdCanChangeAfterConstruction) {
    KavLog log("T", DebugLevels::None);
    log.DebugLevel = DebugLevels::Error;
    // Both writes come after the public field was changed, so the dropped warning shows that the
    // threshold given at construction no longer counts.
    log.Warning("dropped");
    log.Error("kept");
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].second, "[T] : kept");
}

TEST_F(KavLogTest, SwitchOffWritesNothingAtAnyLevel) {
    const KavLog log("T", DebugLevels::None);
    KavLog::IsDebugModeOn = false;
    // The threshold None admits each of these levels, so the silence can only come from the
    // switch.
    for (const Op op : {Op::Debug, Op::Info, Op::Warning, Op::Error}) Call(log, op, "m", "p");
    EXPECT_TRUE(capture.Lines().empty());

    // The switch is read on every write, not when the logger was made.
    KavLog::IsDebugModeOn = true;
    log.Error("now");
    EXPECT_EQ(capture.Lines().size(), 1u);
}

TEST_F(KavLogTest, ComponentNameIsStoredBareAndReadDecorated) {
    KavLog log("", DebugLevels::None);
    // An empty name reads back as empty text and not as a pair of empty brackets, which would
    // otherwise end up in each line.
    EXPECT_EQ(log.ComponentName(), "");
    log.SetComponentName("Net");
    EXPECT_EQ(log.ComponentName(), "[Net] ");
    log.SetComponentName("Other");
    EXPECT_EQ(log.ComponentName(), "[Other] ");
    log.Info("x");
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].second, "[Other] : x");
    log.SetComponentName("");
    EXPECT_EQ(log.ComponentName(), "");
}

TEST_F(KavLogTest, MessageTextIsWrittenVerbatim) {
    const KavLog log("C", DebugLevels::None);
    // The percent sign, braces, quotes and tab would come out altered if the message were treated
    // as a format string or escaped on its way.
    const std::string message = "50% {done} [x] \"q\"\ttab";
    log.Info(message);
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].second, "[C] : " + message);
}

} // namespace
