/*
 * Checks how remote settings are read, stored and replaced. A set reaches the provider either from
 * the copy kept in Preferences under "settings" or from the "settings" entry raised with
 * KavGm::Initialized; the tests feed one or both and then look at typed lookups and at variables
 * bound to a key. Variables change as soon as a set arrives, while the provider's own readiness
 * needs frames to be stepped, so the order of raising, stepping and checking matters.
 */
#include <gtest/gtest.h>

#include "foundation/KavLog.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/os/Preferences.h"
#include "service_client/KavGm.h"
#include "service_client/RemoteSettings/KavGmRemoteSettings.h"
#include "service_client/RemoteSettings/RemoteVariable.h"
#include "support/EngineTest.h"

using namespace KavroGM::RemoteSettings;
using KavroGM::KavGm;

namespace {

class RemoteSettingsTest : public TestSupport::EngineTest {
protected:
    // The debug switch is static and would outlast the test, so TearDown turns it off again.
    void SetUp() override { KavroLog::KavLog::IsDebugModeOn = true; }
    void TearDown() override { KavroLog::KavLog::IsDebugModeOn = false; }
    // Serves a stored copy, as a start without a connection does.
    void ServeStored(const char* text) {
        // With null nothing is written, so the offline start finds only what the test has stored
        // itself.
        if (text) Platform::Preferences::SetString("settings", text);
        KavGm::RemoteSettingsProvider()->StartOffline();
    }
    KavRemoteSettingsProvider& Provider() { return KavGm::RemoteSettings(); }

    Platform::EngineLog::Capture log;
};

} // namespace

TEST_F(RemoteSettingsTest, LookupsReadTheTextFormOfEachValue) {
    ServeStored(R"({"s5":"5","i5":5,"x":"x","d":2.5,"flag":true,"one":1,"tf":"FALSE","name":"Ann","obj":{"k":1},"list":[1,"a",2,3.5]})");
    auto& p = Provider();
    EXPECT_EQ(p.GetInt("s5", 7), 5);
    EXPECT_EQ(p.GetInt("i5", 7), 5);
    // The default is for a missing key. A key that exists with text that is no number gives 0, not
    // 7.
    EXPECT_EQ(p.GetInt("x", 7), 0);
    EXPECT_EQ(p.GetInt("missing", 7), 7);
    // The text "2.5" is not read as an integer, so the result is 0 and not a truncated 2.
    EXPECT_EQ(p.GetInt("d", 7), 0);
    EXPECT_FLOAT_EQ(p.GetFloat("d", 1), 2.5f);
    EXPECT_FLOAT_EQ(p.GetFloat("x", 1), 0);
    EXPECT_TRUE(p.GetBool("flag", false));
    // The number 1 has the text "1", which does not count as true. The default of true shows that
    // the false comes from the stored value.
    EXPECT_FALSE(p.GetBool("one", true));
    EXPECT_FALSE(p.GetBool("tf", true));
    EXPECT_TRUE(p.GetBool("missing", true));
    EXPECT_EQ(p.GetString("i5", "-"), "5");
    // A JSON true turns into "True" with a capital letter.
    EXPECT_EQ(p.GetString("flag", "-"), "True");
    EXPECT_EQ(p.GetString("missing", "-"), "-");
    EXPECT_EQ(p.GetObject("obj", {}).count("k"), 1u);
    // A value of the wrong kind, here a string, gives back the default object.
    EXPECT_EQ(p.GetObject("name", {{"d", 1}}).count("d"), 1u);
    // Elements are converted one by one: "a" and 3.5 are dropped, while 1 and 2 stay in order.
    EXPECT_EQ(p.GetArray<int64_t>("list", {9}), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(p.GetArray<std::string>("obj", {"d"}), std::vector<std::string>{"d"});
    EXPECT_TRUE(log.Contains(Platform::LogChannel::Error, "Incoming object is NOT list!!!!"));
    EXPECT_EQ(p.GetArray<bool>("list", {true}), std::vector<bool>{true}) << "no element converted";
}

TEST_F(RemoteSettingsTest, WithoutASetEveryLookupAnswersItsDefaultAndVariablesKeepTheirsQuietly) {
    RemoteBool flag("flag", true);
    ServeStored(nullptr);
    StepFrames(3);
    EXPECT_TRUE(Provider().IsInitialized);
    EXPECT_FALSE(Provider().IsRemoteSettingsReceived);
    EXPECT_EQ(Provider().GetInt("a", 7), 7);
    EXPECT_FALSE(Provider().HasKey("a"));
    EXPECT_TRUE(log.Contains(Platform::LogChannel::Error, "[KavRemoteSettingsProvider] : TovRemoteSettings did NOT received!"));
    EXPECT_TRUE(flag.Value);
    EXPECT_FALSE(flag.IsUpdated);
    // With no set at all, a variable does not report its key as missing; that error belongs to a
    // set that lacks the key.
    EXPECT_FALSE(log.Contains("does not exist in TovRemoteSettings"));
}

TEST_F(RemoteSettingsTest, ACorruptStoredCopyCountsAsNone) {
    ServeStored("{\"a\":1,");
    StepFrames(3);
    EXPECT_TRUE(Provider().IsInitialized);
    EXPECT_FALSE(Provider().IsRemoteSettingsReceived);
}

TEST_F(RemoteSettingsTest, VariablesFollowTheProviderAndTheProviderIsReadyOneFixedStepLater) {
    RemoteInt interval("interval", 3);
    RemoteString header("header", "Hi");
    RemoteFloat missing("missing", 0.5f);
    int updates = 0;
    interval.ValueUpdated.Subscribe([&] { ++updates; });
    bool ready = false;
    Provider().DoAfterInitialized([&] { ready = true; });
    // The interval arrives as the string "8" and still becomes the integer 8.
    ServeStored(R"({"interval":"8","header":"Allow?"})");
    EXPECT_EQ(interval.Value, 8) << "variables update as the set arrives";
    EXPECT_EQ(header.ToString(), "Allow?");
    EXPECT_FLOAT_EQ(missing.Value, 0.5f);
    EXPECT_TRUE(log.Contains(Platform::LogChannel::Error, "[RemoteVariable] : Key: 'missing' does not exist in TovRemoteSettings."));
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(ready);
    StepFrames(3);
    EXPECT_TRUE(ready);

    RemoteBool late("header", true);
    EXPECT_FALSE(late.Value) << "a variable made after the set takes its value at once (\"Allow?\" is no boolean)";
    EXPECT_TRUE(late.IsUpdated);
    // An empty key takes nothing from the set, even though one has already arrived.
    RemoteBool unnamed("", true);
    EXPECT_FALSE(unnamed.IsUpdated);
}

TEST_F(RemoteSettingsTest, ServerSettingsReplaceTheStoredSetButABrokenOneIsNeitherStoredNorReported) {
    ServeStored(R"({"a":1})");
    RemoteInt a("a", 0);
    KavroGM::KavGmGameSettings settings;
    // The stored set is already being served here, so text that does not parse changes neither the
    // preference nor the variable.
    KavGm::Initialized.Raise(KavroGM::KavGmParameters{{"settings", "{broken"}}, settings);
    EXPECT_EQ(Platform::Preferences::GetString("settings"), R"({"a":1})");
    EXPECT_TRUE(Provider().IsRemoteSettingsReceived) << "the stored set stays";
    EXPECT_EQ(a.Value, 1);
}

TEST_F(RemoteSettingsTest, ABrokenServerSetFallsBackToTheStoredCopy) {
    Platform::Preferences::SetString("settings", R"({"a":3})");
    RemoteInt a("a", 0);
    // "[1,2]" is valid JSON but an array, not an object with keys, so it is refused. Nothing has
    // been served yet, and the stored copy with a = 3 steps in.
    KavGm::Initialized.Raise(KavroGM::KavGmParameters{{"settings", "[1,2]"}}, KavroGM::KavGmGameSettings());
    EXPECT_TRUE(Provider().IsRemoteSettingsReceived);
    EXPECT_EQ(a.Value, 3);
    EXPECT_EQ(Platform::Preferences::GetString("settings"), R"({"a":3})");
}

TEST_F(RemoteSettingsTest, AServerAnswerWithoutSettingsInitialisesTheProviderWithNone) {
    KavGm::RemoteSettings();
    KavGm::Initialized.Raise(KavroGM::KavGmParameters{{"playerId", 1}}, KavroGM::KavGmGameSettings());
    StepFrames(3);
    EXPECT_TRUE(Provider().IsInitialized);
    EXPECT_FALSE(Provider().IsRemoteSettingsReceived);
    EXPECT_FALSE(Platform::Preferences::HasKey("settings"));
}

TEST_F(RemoteSettingsTest, AFailedStatusServesTheStoredCopyAndALaterSuccessReplacesIt) {
    Platform::Preferences::SetString("settings", R"({"a":1})");
    RemoteInt a("a", 0);
    KavGm::StatusChanged.Raise(KavroGM::InitializationStatus::Failed);
    EXPECT_EQ(a.Value, 1);
    KavGm::StatusChanged.Raise(KavroGM::InitializationStatus::Failed); // served once only
    KavGm::Initialized.Raise(KavroGM::KavGmParameters{{"settings", R"({"a":2})"}}, KavroGM::KavGmGameSettings());
    EXPECT_EQ(a.Value, 2);
    // An accepted server set also overwrites the stored copy, so a later offline start would find
    // a = 2.
    EXPECT_EQ(Platform::Preferences::GetString("settings"), R"({"a":2})");
}
