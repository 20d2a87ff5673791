/*
 * Checks what the reporting side sends to the tracker and when. Replies are scripted before Boot,
 * Run then moves time forward, and the recorded requests, the log and the remaining counts are
 * compared. Watched ads gather in Reporting until a pause closes the session segment and sends
 * them, while push token, advertiser id and A/B attributes go out when asked for. Many checks
 * depend on adding up the Run times, so changing one duration can shift a later expectation.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ServiceClientFixture.h"
#include "foundation/AdFormat.h"
#include "service_client/KavGmReporting.h"

using namespace ServiceClientTest;
using KavroGM::KavGm;
using KavroGM::KavGmReporting;
using KavroUtils::Models::AdFormat;
using Platform::LogChannel;

namespace {

constexpr const char* kSession = "/tracker/updateSession";

// gameSettings is a JSON document held as a string inside the outer JSON, hence the escaped
// quotes. With true, the reply ends in "gameSettings":"{\"legacyMarketingEnabled\":true}"}. The
// player id 77 comes back in the session reports.
std::string InitReply(bool legacyMarketing) {
    return std::string(R"({"ServerReturnCode":0,"playerId":77,"gameSettings":"{\"legacyMarketingEnabled\":)") +
           (legacyMarketing ? "true" : "false") + R"(}"})";
}

// Keeps the order in which Form() yields the fields, so comparing the result with a vector checks
// their order as well as their presence.
std::vector<std::string> Names(const TestSupport::RecordedRequest& r) {
    std::vector<std::string> names;
    for (const auto& [name, value] : r.Form()) names.push_back(name);
    return names;
}

class ReportingTest : public ServiceFixture {
protected:
    KavGmReporting& Reporting() { return *KavGm::Reporting(); }
    // Both replies must be scripted before Boot, since initialisation asks for the first one. The
    // short Run lets that answer arrive. ASSERT_TRUE returns from the enclosing function, which is
    // why this helper returns void.
    void Start(bool legacyMarketing = false) {
        server.Script(kInitialize, Reply::Json(200, InitReply(legacyMarketing)));
        server.Script(kSession, Reply::Json(200, R"({"ServerReturnCode":0})"));
        Boot();
        Run(0.1);
        ASSERT_TRUE(KavGm::IsInitialized());
    }
};

} // namespace

// ReportingTest is a plain fixture, so the bool parameter comes in through WithParamInterface. It
// is the value of the legacy marketing switch.
class SessionReportTest : public ReportingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SessionReportTest, EachPauseReportsItsSegmentInTheShapeTheLegacySwitchSelects) {
    const bool legacy = GetParam();
    {
        Start(legacy);
        Reporting().SaveAdWatched(AdFormat::Interstitial);
        Reporting().SaveAdWatched(AdFormat::Interstitial);
        Reporting().SaveAdWatched(AdFormat::Banner);
        // Together with the 0.1 s in Start this makes a segment of about 5 s, which is reported as
        // "5".
        Run(4.9);
        engine.SetPaused(true);
        // The report leaves after the pause, so time has to go on for the request to reach the
        // server.
        Run(0.1);
        auto requests = server.Requests(kSession);
        ASSERT_EQ(requests.size(), 1u);
        const auto& r = requests[0];
        // Neither a chunked body nor a wait for "100 Continue" is wanted: the form goes out in one
        // piece.
        EXPECT_FALSE(r.HasHeader("Transfer-Encoding"));
        EXPECT_FALSE(r.HasHeader("Expect"));
        EXPECT_EQ(r.FormValue("playerId"), "77");
        EXPECT_EQ(r.FormValue("duration"), "5");
        if (legacy) {
            EXPECT_EQ(Names(r), (std::vector<std::string>{"clientApiVersion", "secretKey", "gameId", "playerId", "duration",
                                                          "rewardedWatched", "interstitialWatched", "bannerWatched"}));
            // A format that was not watched is still sent, as 0.
            EXPECT_EQ(r.FormValue("rewardedWatched"), "0");
            EXPECT_EQ(r.FormValue("interstitialWatched"), "2");
            EXPECT_EQ(r.FormValue("bannerWatched"), "1");
        } else {
            EXPECT_EQ(Names(r), (std::vector<std::string>{"clientApiVersion", "secretKey", "gameId", "playerId", "duration",
                                                          "impressionData"}));
            // The two interstitials share one entry with c = 2 under the format text "Fullscreen".
            // Saving by format alone gives no network, group or revenue, so those fields hold
            // "NaN", empty text and 0.0. The comparison is on raw text, so the order of entries
            // and keys counts too.
            EXPECT_EQ(r.FormValue("impressionData"),
                      R"({"impressionDataList":[{"n":"NaN","g":"","f":"Fullscreen","c":2,"r":0.0,"v":""},)"
                      R"({"n":"NaN","g":"","f":"Banner","c":1,"r":0.0,"v":""}]})");
        }
        // The counts start again from zero after a report; otherwise the next segment would report
        // the same ads twice.
        EXPECT_EQ(Reporting().InterstitialCount(), 0);
        EXPECT_TRUE(Reporting().Impressions().empty());
        EXPECT_EQ(Reporting().SessionReportsSent(), 1);

        // A new segment starts at the resume.
        engine.SetPaused(false);
        Run(2);
        engine.SetPaused(true);
        Run(0.1);
        requests = server.Requests(kSession);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].FormValue("duration"), "2");
        // Each report has a key of its own, so the tracker counts a report once however often
        // the transport delivers it.
        const std::string key = requests[0].Header("Idempotency-Key");
        EXPECT_EQ(key.size(), 32u);
        EXPECT_EQ(requests[1].Header("Idempotency-Key").size(), 32u);
        EXPECT_NE(requests[1].Header("Idempotency-Key"), key);
    }
}

// Bool() runs the test with false and then true. The lambda gives each run a readable suffix,
// which has to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(LegacyMarketing, SessionReportTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? std::string("Counts") : std::string("Impressions"); });

TEST_F(ReportingTest, ASegmentShorterThanHalfASecondReportsNothingAndKeepsTheCounts) {
    Start(true);
    // This first segment is long enough to be reported, and it is the one request counted at the
    // end.
    Run(3);
    engine.SetPaused(true);
    engine.SetPaused(true); // no resume between: nothing more to report
    engine.SetPaused(false);
    Reporting().SaveAdWatched(AdFormat::RewardedVideo);
    // 0.4 s comes to a duration below 1, so the pause logs an error and sends no request. The
    // rewarded video saved after the resume stays counted.
    Run(0.4);
    engine.SetPaused(true);
    Run(0.1);
    EXPECT_EQ(server.Requests(kSession).size(), 1u);
    EXPECT_TRUE(log.Contains(LogChannel::Error, "Duration can NOT be lower than 1!"));
    EXPECT_EQ(Reporting().RewardedCount(), 1) << "carried over to the next report";
}

TEST_F(ReportingTest, ImpressionsOfOneNetworkAndFormatMerge) {
    Start();
    KavroGM::ImpressionData a;
    a.AdNetwork = "net";
    a.AdUnitFormat = "Banner";
    a.AdGroupType = "g1";
    a.WatchCount = 2;
    a.AdRevenue = 0.5f;
    KavroGM::ImpressionData b = a;
    // The group is not part of the merge key, which is network, underscore and format. Both
    // records therefore land under "net_Banner", with counts 2 + 3 = 5 and revenue 0.5 + 0.25 =
    // 0.75.
    b.AdGroupType = "other";
    b.WatchCount = 3;
    b.AdRevenue = 0.25f;
    Reporting().SaveAdWatched(a);
    Reporting().SaveAdWatched(b);
    Reporting().SaveAdWatched(AdFormat::Native); // no format text, its own record
    ASSERT_EQ(Reporting().Impressions().size(), 2u);
    const auto& merged = Reporting().Impressions().at("net_Banner");
    EXPECT_EQ(merged.WatchCount, 5);
    EXPECT_FLOAT_EQ(merged.AdRevenue, 0.75f);
    EXPECT_EQ(merged.AdGroupType, "g1") << "the stored record keeps its other fields";
    EXPECT_EQ(Reporting().Impressions().count("NaN_"), 1u);
}

TEST_F(ReportingTest, PushTokenAndAdvertiserIdRetryEveryTenSecondsUntilDeliveredThenNeverAgain) {
    const char* push = "/tracker/updatePlayerPushAttributes";
    const char* advertiser = "/tracker/updatePlayerAdvertiserId";
    Platform::Device::SimulatePlatform(Platform::RuntimePlatform::Android);
    Platform::Device::SimulateAdvertisingIdentifier("6D92078A-8246-4BA4-AE5B-76104861E7DC");
    // The one-time reply is used up first, then the standing one answers. The two updates fail in
    // different ways: push gets HTTP 200 with a non-zero return code, the advertiser id gets
    // status 500. Both must lead to a retry.
    server.ScriptOnce(push, Reply::Json(200, R"({"ServerReturnCode":1})"));
    server.Script(push, Reply::Json(200, R"({"ServerReturnCode":0})"));
    server.ScriptOnce(advertiser, Reply::Status(500));
    server.Script(advertiser, Reply::Json(200, R"({"ServerReturnCode":0})"));
    Start();
    ASSERT_TRUE(KavGm::Config()->IsAdvertisingIdUpdated()) << "the initialisation carried the id";
    Run(0.5);
    EXPECT_TRUE(log.Contains(LogChannel::Info, "Advertising Id is ALREADY Sent!")) << "first session: tried, already sent";
    EXPECT_TRUE(server.Requests(advertiser).empty());
    // Clearing the log makes the later "ALREADY Sent" check prove a new message and not this first
    // one.
    log.Clear();
    // Marks the id as not yet delivered; otherwise the next attempt would stop before sending a
    // request.
    KavGm::Config()->SetIsAdvertisingIdUpdated(false);

    Reporting().UpdatePushToken("token-1", "os-1");
    Reporting().OnAuthorizationStatusChanged(true);
    Run(0.2);
    EXPECT_EQ(server.Requests(push).size(), 1u);
    EXPECT_EQ(server.Requests(advertiser).size(), 1u);
    EXPECT_TRUE(log.Contains(LogChannel::Error, "Push Attributes Update FAILED!"));
    EXPECT_TRUE(log.Contains(LogChannel::Error, "Player Advertising Id could NOT be updated! Retrying..."));
    // 0.2 + 9.6 = 9.8 s after the update was asked for, just short of the ten-second retry. The
    // next 0.4 s carries both updates past it.
    Run(9.6);
    EXPECT_EQ(server.Requests(push).size(), 1u);
    Run(0.4);
    ASSERT_EQ(server.Requests(push).size(), 2u);
    ASSERT_EQ(server.Requests(advertiser).size(), 2u);
    EXPECT_EQ(server.Requests(push)[1].FormValue("pushToken"), "token-1");
    EXPECT_EQ(server.Requests(advertiser)[1].FormValue("advertiserId"), "6D92078A-8246-4BA4-AE5B-76104861E7DC");
    EXPECT_TRUE(KavGm::Config()->IsPushTokenSent());
    EXPECT_TRUE(KavGm::Config()->IsAdvertisingIdUpdated());

    // Even a different token is not sent once one has been delivered. The 11 s that follow are
    // longer than a retry interval, so a pending retry would show up as a third request.
    Reporting().UpdatePushToken("token-2", "os-1");
    Reporting().OnAuthorizationStatusChanged(true);
    Run(11);
    EXPECT_EQ(server.Requests(push).size(), 2u);
    EXPECT_EQ(server.Requests(advertiser).size(), 2u);
    EXPECT_TRUE(log.Contains(LogChannel::Error, "[UpdatePushTokenRoutine]: PushToken is ALREADY updated!"));
    EXPECT_TRUE(log.Contains(LogChannel::Info, "Advertising Id is ALREADY Sent!"));
}

TEST_F(ReportingTest, AbAttributesAreTriedOnceAndTheCallbackTellsTheOutcome) {
    const char* ab = "/tracker/updatePlayerAbTestAttributes";
    server.ScriptOnce(ab, Reply::Status(500));
    // An empty body with status 200 is enough for success here.
    server.Script(ab, Reply::Empty(200));
    Start();
    std::vector<bool> outcomes;
    Reporting().UpdateAbTestAttributes(4, 2, [&](bool ok) { outcomes.push_back(ok); });
    // Waits longer than the ten seconds after which the other updates retry. A retry here would
    // meet the standing success reply and add a third request.
    Run(11);
    Reporting().UpdateAbTestAttributes(4, 2, [&](bool ok) { outcomes.push_back(ok); });
    Run(0.2);
    EXPECT_EQ(outcomes, (std::vector<bool>{false, true}));
    const auto requests = server.Requests(ab);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].FormValue("abTestId"), "4");
    EXPECT_EQ(requests[0].FormValue("abTestGroup"), "2");
    EXPECT_TRUE(log.Contains(LogChannel::Error, "AB Test update FAILED!"));
}

TEST_F(ReportingTest, BeforeInitialisationNothingIsReported) {
    server.Script(kInitialize, Reply::Status(500));
    Boot();
    Run(1);
    std::vector<bool> outcomes;
    Reporting().UpdateAbTestAttributes(1, 1, [&](bool ok) { outcomes.push_back(ok); });
    engine.SetPaused(true);
    Run(0.2);
    // Before initialisation the callback is not called at all, not even with false, so a caller
    // cannot count on an answer.
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(log.Contains(LogChannel::Error, "[UpdateAbTestAttributesCoroutine]: Kavro GM is NOT initialized yet!"));
    EXPECT_TRUE(server.Requests(kSession).empty());
}

TEST_F(ReportingTest, ASessionReportThatIsNeverAnsweredEndsAtItsTimeOut) {
    auto& network = UseVirtualNetwork();
    network.Script(kInitialize, Reply::Json(200, InitReply(false)));
    network.Script(kSession, Reply::Never());
    Boot();
    Run(3);
    engine.SetPaused(true);
    Run(0.1);
    ASSERT_EQ(network.Requests(kSession).size(), 1u);
    // With the 0.1 s already run, this stops 0.1 s before the time-out, and the next 0.2 s ends
    // 0.1 s after it. Dividing by 1000.0 turns milliseconds into the seconds that Run takes.
    Run(KavGmReporting::SessionTimeoutMs / 1000.0 - 0.2);
    EXPECT_EQ(Platform::Http::InFlight(), 1u) << "the report waits for its whole time-out";
    Run(0.2);
    EXPECT_EQ(Platform::Http::InFlight(), 0u) << "the report gave up after its time-out";
    EXPECT_EQ(network.Requests(kSession).size(), 1u) << "and was not sent again";
}
