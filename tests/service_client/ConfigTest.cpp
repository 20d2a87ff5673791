/*
 * Checks how the client's configuration object gets its identity, dates, version number,
 * advertising id and flags, and what it leaves in Preferences. Most tests build a KavGmConfig,
 * change Preferences or the simulated device around it, and read the getters again. Preferences
 * are the state that successive configs share, so a second object stands for a later start. The
 * advertising id is the exception to immediate answers: it arrives when the engine steps a frame.
 */
#include <gtest/gtest.h>

#include "foundation/KavLog.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/os/Device.h"
#include "platform/os/Preferences.h"
#include "service_client/KavGm.h"
#include "service_client/KavGmConfig.h"
#include "support/EngineTest.h"

using KavroGM::KavGmConfig;
using KavroUtils::DateTime;

namespace {

class ConfigTest : public TestSupport::EngineTest {};

} // namespace

TEST_F(ConfigTest, FirstStartWritesTheIdentityAndASecondStartReadsItBack) {
    // Construction alone writes the identity. The object still reports a first session although
    // the stored flag is already 0, so the flag describes the next start.
    KavGmConfig first(7, "k");
    EXPECT_TRUE(first.IsFirstSession());
    // The fallback of -1 differs from the expected 0, so the check fails if the key was not
    // written.
    EXPECT_EQ(Platform::Preferences::GetInt("gmIsFirstTime", -1), 0);
    EXPECT_EQ(first.DeviceId(), Platform::Device::UniqueIdentifier()) << "the engine's app-specific hash";
    EXPECT_EQ(Platform::Preferences::GetString("gmDeviceId"), first.DeviceId());
    EXPECT_EQ(Platform::Preferences::GetString("gmInitialLaunchTime"), KavGmConfig::FormatDate(DateTime::UtcNow()));
    EXPECT_EQ(first.UserAge(), 0);
    EXPECT_EQ(first.Language(), Platform::Device::SystemLanguage());
    EXPECT_EQ(first.DeviceModel(), Platform::Device::Model());
    EXPECT_EQ(first.DeviceOs(), Platform::Device::OperatingSystem());

    // The stored values now differ from what the device would give, so the second config's answers
    // must come from Preferences.
    Platform::Preferences::SetString("gmDeviceId", "kept-id");
    // Three days of 86400 seconds back gives a user age of 3.
    Platform::Preferences::SetString("gmInitialLaunchTime", KavGmConfig::FormatDate(DateTime::UtcNow().AddSeconds(-3 * 86400.0)));
    KavGmConfig second(7, "k");
    EXPECT_FALSE(second.IsFirstSession());
    EXPECT_EQ(second.DeviceId(), "kept-id");
    EXPECT_EQ(second.UserAge(), 3);

    // The text changes after the second config was built, and its age follows: the launch date is
    // read on each call, not held from construction.
    Platform::Preferences::SetString("gmInitialLaunchTime", "yesterday-ish");
    EXPECT_EQ(second.UserAge(), 0) << "an unreadable date reads as now";
}

TEST_F(ConfigTest, DatesAreTheBritishLongDateOfTheDay) {
    const DateTime t = *DateTime::FromUtc(2026, 3, 5, 17, 45, 10);
    EXPECT_EQ(KavGmConfig::FormatDate(t), "05 March 2026");
    // Parsing gives midnight of the day. Short month names, lower case, a day without its zero and
    // the ISO order are accepted as well.
    EXPECT_EQ(KavGmConfig::ParseDate("05 March 2026"), DateTime::FromUtc(2026, 3, 5));
    EXPECT_EQ(KavGmConfig::ParseDate("5 mar 2026"), DateTime::FromUtc(2026, 3, 5));
    EXPECT_EQ(KavGmConfig::ParseDate("2026-03-05"), DateTime::FromUtc(2026, 3, 5));
    // An empty text, a day the month lacks, a misspelt month, trailing words and a lone month give
    // no date, not a nearby one.
    for (const char* bad : {"", "31 February 2026", "05 Marchy 2026", "05 March 2026 extra", "March"})
        EXPECT_FALSE(KavGmConfig::ParseDate(bad)) << bad;

    KavGmConfig config(1, "k");
    // The time of day is lost on the way: 17:45:10 goes in and midnight of the same day comes out.
    config.SetLastActiveAt(t);
    EXPECT_EQ(config.LastActiveAt(), DateTime::FromUtc(2026, 3, 5));
}

TEST_F(ConfigTest, ClientVersionIsTheVersionTextAsADecimalNumber) {
    struct Case {
        const char* text;
        std::optional<float> value;
        // False when the number is only the start of the text or is absent.
        bool whole;
    };
    // Read as a decimal, "1.10" equals 1.1 and therefore ranks below 1.2. "0.1.0" stops at the
    // second dot and gives 0.1, marked as not whole.
    for (const Case& c : {Case{"2.0", 2.0f, true}, Case{"1.10", 1.1f, true}, Case{"0.1.0", 0.1f, false},
                          Case{"3-beta", 3.0f, false}, Case{"beta", std::nullopt, false}}) {
        bool whole = true;
        EXPECT_EQ(KavGmConfig::ParseClientVersion(c.text, whole), c.value) << c.text;
        EXPECT_EQ(whole, c.whole) << c.text;
    }
}

TEST_F(ConfigTest, TheAdvertisingIdAnswersOnALaterFrame) {
    int raised = 0;
    // The event is static, so this one subscription counts the answers of every config built
    // below.
    KavGmConfig::AdvertisingIdReceived.Subscribe([&] { ++raised; });
    KavGmConfig zero(1, "k");
    EXPECT_FALSE(zero.IsAdvertisingIdReceived);
    engine.Step(1 / 60.f);
    EXPECT_TRUE(zero.IsAdvertisingIdReceived);
    // Answered without an id is a state of its own: the flag is set and the text is empty, but the
    // event is not raised.
    EXPECT_EQ(zero.AdvertisingId(), std::optional<std::string>(""));
    EXPECT_EQ(raised, 0);

    Platform::Device::SimulateAdvertisingIdentifier("AD-1");
    KavGmConfig phone(1, "k");
    engine.Step(1 / 60.f);
    EXPECT_EQ(phone.AdvertisingId(), std::optional<std::string>("AD-1"));
    EXPECT_EQ(raised, 1);
    {
        KavGmConfig gone(1, "k"); // destroyed before its answer arrives: the answer is dropped
    }
    engine.Step(1 / 60.f);
    EXPECT_EQ(raised, 1) << "an answer for a config that is gone is dropped";
}

TEST_F(ConfigTest, PlatformIdsAndPersistedFlags) {
    KavGmConfig config(1, "k");
    EXPECT_EQ(config.PlatformId(), 0);
    // This override counts while no device platform is simulated. Once one is, the device's own
    // value wins, as the 1 and 2 below show with the override still at 4.
    KavroGM::KavGm::SimulatePlatform = 4;
    EXPECT_EQ(config.PlatformId(), 4);
    Platform::Device::SimulatePlatform(Platform::RuntimePlatform::IPhonePlayer);
    EXPECT_EQ(config.PlatformId(), 1);
    Platform::Device::SimulatePlatform(Platform::RuntimePlatform::Android);
    EXPECT_EQ(config.PlatformId(), 2);
    EXPECT_EQ(config.Environment(), 3);

    EXPECT_FALSE(config.IsPushTokenSent());
    // The setters write through to Preferences at once; there is no separate save step.
    config.SetIsPushTokenSent(true);
    EXPECT_EQ(Platform::Preferences::GetInt("gmIsPushTokenSent"), 1);
    config.SetIsAdvertisingIdUpdated(true);
    EXPECT_EQ(Platform::Preferences::GetInt("gmAdvertisingIdUpdated"), 1);
    EXPECT_FALSE(config.PushToken());
    config.SetPushToken("tok");
    EXPECT_EQ(Platform::Preferences::GetString("gmPushToken"), "tok");
    Platform::Preferences::SetInt("gmIsAttributionUpdated", 2);
    EXPECT_FALSE(config.IsAttributionUpdated()) << "only 1 counts";
}
