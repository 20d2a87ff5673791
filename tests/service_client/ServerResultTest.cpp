/*
 * Feeds raw server replies through the helper and checks the success flag, the return code, the
 * parsed object and the logged error line against each other. The reply tests share a fixture that
 * switches debug mode on and captures the engine log, so a table row can state both the outcome
 * and its log text. The other tests cover idempotency keys, the merge of received game settings
 * into start values, the refusal of malformed records and the store address chosen per platform.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/KavLog.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/Random.h"
#include "platform/os/Device.h"
#include "service_client/KavGm.h"
#include "service_client/KavGmGameSettings.h"
#include "service_client/KavGmHelper.h"

using KavroGM::KavGmGameSettings;
using KavroGM::KavGmHelper;

namespace {

class ServerResultTest : public ::testing::Test {
protected:
    // The flag is static and outlives the fixture, so TearDown has to put it back or later tests
    // in the same process would run in debug mode.
    void SetUp() override { KavroLog::KavLog::IsDebugModeOn = true; }
    void TearDown() override { KavroLog::KavLog::IsDebugModeOn = false; }
    Platform::EngineLog::Capture log;
};

} // namespace

TEST_F(ServerResultTest, SuccessIsAnObjectWhoseCodeReadsAsZero) {
    struct Case {
        const char* text;
        bool success;
        bool hasResult;
        const char* line; // error line, "" for none
    };
    // Text that trims to an integer counts as a number, so " 0 " succeeds, while true and "abc"
    // read as -1 and are quoted in the log. An object without the code still comes back as a
    // result. A null code is the odd row: no result at all, and a different line that quotes the
    // whole reply.
    const Case cases[] = {
        {R"({"ServerReturnCode":0})", true, true, ""},
        {R"({"ServerReturnCode":"0"})", true, true, ""},
        {R"({"ServerReturnCode":" 0 "})", true, true, ""},
        {R"({"ServerReturnCode":3})", false, true, "Server Error! ServerReturnCode: 3 result[\"ServerReturnCode\"] = 3"},
        {R"({"ServerReturnCode":"abc"})", false, true, "Server Error! ServerReturnCode: -1 result[\"ServerReturnCode\"] = abc"},
        {R"({"ServerReturnCode":true})", false, true, "Server Error! ServerReturnCode: -1 result[\"ServerReturnCode\"] = True"},
        {R"({"playerId":1})", false, true, "Server Error! ServerReturnCode: -1"},
        {R"([0])", false, false, "Server Error! ServerReturnCode: -1"},
        {"not json", false, false, "Server Error! ServerReturnCode: -1"},
        {"", false, false, "Server Error! ServerReturnCode: -1"},
        {R"({"ServerReturnCode":null})", false, false, R"(Response CAN NOT be parsed: {"ServerReturnCode":null})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each row expects exactly one error line or none, so lines of the row before would break
        // the count.
        log.Clear();
        std::optional<KavroGM::KavGmParameters> result;
        EXPECT_EQ(KavGmHelper::GetServerResult(c.text, result), c.success);
        EXPECT_EQ(result.has_value(), c.hasResult);
        if (*c.line) {
            // Stops the test before the next line indexes into an empty list.
            ASSERT_EQ(log.On(Platform::LogChannel::Error).size(), 1u);
            EXPECT_EQ(log.On(Platform::LogChannel::Error)[0], std::string("[KavGmHelper] : ") + c.line);
        } else {
            EXPECT_TRUE(log.Lines().empty());
        }
    }
}

// One reading decides the code for every caller: the code is what GetServerResult judges by,
// -1 whenever the reply is no object or its code is missing or does not read as an integer.
TEST_F(ServerResultTest, TheReturnCodeIsTheOneTheSuccessTestReads) {
    // -1 is both a code the server can send and the mark for an unreadable one, so callers cannot
    // tell the two apart. -1.0 counts as an integer but -1.5 and 2.5 do not, and 2147483648 is one
    // more than an int32_t holds, so it is refused, not wrapped.
    const std::pair<const char*, int32_t> cases[] = {
        {R"({"ServerReturnCode":0})", 0},        {R"({"ServerReturnCode":"0"})", 0},    {R"({"ServerReturnCode":3})", 3},
        {R"({"ServerReturnCode":"7"})", 7},      {R"({"ServerReturnCode":-1})", -1},   {R"({"ServerReturnCode":-1.0})", -1},
        {R"({"ServerReturnCode":-1.5})", -1},    {R"({"ServerReturnCode":2.5})", -1},  {R"({"ServerReturnCode":"abc"})", -1},
        {R"({"ServerReturnCode":2147483648})", -1}, {R"({"ServerReturnCode":null})", -1}, {R"({"ok":true})", -1},
        {R"([0])", -1},                          {"not json", -1},                     {"", -1},
    };
    for (const auto& [text, code] : cases) {
        SCOPED_TRACE(text);
        // Separate outputs keep the two calls independent, so agreement on has_value means both
        // parsed the text alike.
        std::optional<KavroGM::KavGmParameters> result, again;
        EXPECT_EQ(KavGmHelper::GetServerReturnCode(text, result), code);
        EXPECT_EQ(KavGmHelper::GetServerResult(text, again), code == 0);
        EXPECT_EQ(result.has_value(), again.has_value());
    }
}

TEST(IdempotencyKeyTest, KeysAre128RandomBitsInHexAndLeaveTheGamesRandomNumbersAlone) {
    Platform::Random::InitState(42);
    const uint64_t first = Platform::Random::NextBits();
    // Seeding again rewinds the sequence, so the next draw would be `first` once more. If a key
    // took even one number from this generator, the draw after the loop would differ.
    Platform::Random::InitState(42);
    std::set<std::string> keys;
    for (int i = 0; i < 1000; ++i) {
        const std::string key = KavGmHelper::NewIdempotencyKey();
        // 128 bits at 4 bits per hex digit make 32 characters, lower case only.
        ASSERT_EQ(key.size(), 32u) << key;
        for (const char c : key) ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << key;
        keys.insert(key);
    }
    // The set drops duplicates, so a size of 1000 means no key came twice.
    EXPECT_EQ(keys.size(), 1000u);
    EXPECT_EQ(Platform::Random::NextBits(), first) << "the seeded sequence is the game's alone";
}

TEST_F(ServerResultTest, LoggedTextsNeverShowTheSecretKey) {
    Platform::Engine engine; // the secret is forgotten when it goes
    KavGmHelper::SetSecretToHide("topsecret");
    std::optional<KavroGM::KavGmParameters> result;
    // The null code is what gets the full reply into the log, and with it the echoed secret.
    KavGmHelper::GetServerResult(R"({"ServerReturnCode":null,"echo":"topsecret"})", result);
    EXPECT_TRUE(log.Contains("***"));
    EXPECT_FALSE(log.Contains("topsecret"));

    // The secret starts 3 characters before the limit, so cutting first would leave "top" at the
    // end, where a search for the full secret no longer matches. Hiding therefore has to come
    // before cutting.
    const std::string huge = std::string(KavGmHelper::MaxLoggedText - 3, 'x') + "topsecret" + std::string(5000, 'y');
    const std::string shown = KavGmHelper::ForLog(huge);
    EXPECT_EQ(shown.find("top"), std::string::npos) << "a key across the cut is hidden too";
    // The 40 extra characters leave room for the note about the cut, which ends in "bytes)".
    EXPECT_LT(shown.size(), KavGmHelper::MaxLoggedText + 40);
    EXPECT_NE(shown.find("bytes)"), std::string::npos);
    // The escape character becomes a question mark, while the line break stays.
    EXPECT_EQ(KavGmHelper::ForLog("a\x1b[2Jb\nc"), "a?[2Jb\nc");
}

TEST(GameSettingsTest, ServerRecordsMergeFieldByField) {
    // The flags start as true so that a false copied from an absent field shows.
    KavGmGameSettings start("scene-store-id", true, true, true);
    auto received = KavGmGameSettings::FromJson(R"({"minClientVersion":1.5,"trackProgress":true,"adjustGiftEvent":""})");
    ASSERT_TRUE(received);
    start.CopyFrom(*received);
    EXPECT_EQ(start.AppStoreId(), "scene-store-id") << "an absent store id keeps the start value";
    EXPECT_FALSE(start.LegacyMarketingEnabled()) << "booleans are always copied";
    EXPECT_FALSE(start.SubscriptionEnabled());
    EXPECT_TRUE(start.TrackProgress());
    EXPECT_TRUE(start.PersistentProgressEnabled) << "never touched";
    EXPECT_FLOAT_EQ(start.MinClientVersion(), 1.5f);
    EXPECT_EQ(start.AdjustGiftEventToken(), std::optional<std::string>("")) << "an empty string is copied";
    EXPECT_FALSE(start.AdjustFirstOpenEventToken());

    // This merges on top of the first record, so the 1.5 below is the value received earlier.
    start.CopyFrom(*KavGmGameSettings::FromJson(R"({"minClientVersion":0,"appStoreId":"42"})"));
    EXPECT_FLOAT_EQ(start.MinClientVersion(), 1.5f) << "a minimum of 0 keeps the previous one";
    EXPECT_EQ(start.AppStoreId(), "42");
}

TEST(GameSettingsTest, UnreadableRecordsAreRefused) {
    // The typed rows each give a field the wrong JSON type, and 1e300 is a number too large for a
    // float. One bad field refuses the whole record.
    for (const char* text : {"", "[1]", "{oops", R"({"trackProgress":1})", R"({"appStoreId":5})", R"({"minClientVersion":"1.2"})",
                             R"({"minClientVersion":1e300})"})
        EXPECT_FALSE(KavGmGameSettings::FromJson(text)) << text;
    // A null counts as absent and unknown members are skipped, whatever they hold.
    EXPECT_TRUE(KavGmGameSettings::FromJson(R"({"appStoreId":null,"unknown":[1,2]})"));
}

TEST(StorePageTest, AndroidOpensGooglePlayAndEveryOtherPlatformTheAppStore) {
    Platform::Engine engine;
    // The temporary is gone after this statement, yet the static calls below still use its store
    // id, so the settings must outlive the object. The space and the ampersand in the id must come
    // out as %20 and %26; a bare ampersand would start a new query parameter.
    KavroGM::KavGm{KavGmGameSettings("com.roofshot game&x", true, false, false)};
    std::vector<std::string> opened;
    Platform::Device::SetUrlLauncher([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    Platform::Device::SimulatePlatform(Platform::RuntimePlatform::Android);
    KavroGM::KavGm::OpenStorePage();
    Platform::Device::SimulatePlatform(Platform::RuntimePlatform::IPhonePlayer);
    KavroGM::KavGm::OpenStorePage();
    // Ends the simulation, so the last call runs as the test's own host platform.
    Platform::Device::SimulatePlatform(std::nullopt);
    KavroGM::KavGm::OpenStorePage();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://play.google.com/store/apps/details?id=com.roofshot%20game%26x",
                                                "https://apps.apple.com/app/idcom.roofshot%20game%26x",
                                                "https://apps.apple.com/app/idcom.roofshot%20game%26x"}));
}
