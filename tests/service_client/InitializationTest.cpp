/*
 * Follows the client's start from the first request to an initialised state, across failures,
 * time-outs, a missing connection and missing deployment data. Tests script replies to the
 * initialize path, call Boot, and advance time with Run; the fixture records each status change
 * with its time, so both order and intervals can be checked. A failed or impossible start still
 * makes the controller ready, using the stored settings, while the facade waits for a good reply.
 * The last test covers the timed wait on its own.
 */
#include <gtest/gtest.h>

#include "ServiceClientFixture.h"
#include "platform/os/Device.h"
#include "service_client/KavGmRequestLog.h"
#include "service_client/RemoteSettings/KavGmRemoteSettings.h"
#include "service_client/RemoteSettings/RemoteVariable.h"

using namespace ServiceClientTest;
using KavroGM::InitializationStatus;
using KavroGM::KavGm;
using KavroGM::KavGmControllerBase;

namespace {

class InitializationTest : public ServiceFixture {};

// Drops the values but keeps order and duplicates, so a comparison also catches a field that is
// sent twice or moved.
std::vector<std::string> Names(const std::vector<std::pair<std::string, std::string>>& form) {
    std::vector<std::string> names;
    for (const auto& [name, value] : form) names.push_back(name);
    return names;
}

} // namespace

TEST_F(InitializationTest, AFailedThenSuccessfulStartRetriesTenSecondsLaterAndInitialisesOnce) {
    // The single 500 is used up first; later requests get the standing 200 reply.
    server.ScriptOnce(kInitialize, Reply::Status(500));
    server.Script(kInitialize, Reply::Json(200, GoodReply(R"("abTestId":3,"abTestGroup":2,"serverTime":1767225600000)")));
    std::vector<std::string> order;
    KavGm::Initialized.Subscribe([&](const KavroGM::KavGmParameters&, const KavroGM::KavGmGameSettings&) { order.push_back("Initialized"); });
    // The status is logged under the same word as the event, so a success leaves "Initialized" in
    // the list twice, and the last two entries show which came first.
    KavGm::StatusChanged.Subscribe([&](InitializationStatus s) { order.push_back(KavroGM::ToString(s)); });
    Boot();

    // One second short of the retry delay, so there must still be a single request.
    Run(9);
    EXPECT_EQ(StatusNames(), (std::vector{InitializationStatus::Initializing, InitializationStatus::Failed}));
    EXPECT_EQ(server.Requests(kInitialize).size(), 1u);
    EXPECT_TRUE(KavGmControllerBase::IsInitialized()) << "a failed attempt serves the stored (here: no) settings";
    Run(2);
    // A retry passes through Initializing again before it reports itself as a retry, so observers
    // see that status twice.
    ASSERT_EQ(StatusNames(), (std::vector{InitializationStatus::Initializing, InitializationStatus::Failed,
                                          InitializationStatus::Initializing,
                                          InitializationStatus::RetryingToSolveConnectionProblems, InitializationStatus::Initialized}));
    EXPECT_NEAR(statuses[2].second - statuses[1].second, 10.0, 0.06) << "retried after 10 s of real time";
    EXPECT_EQ(order.back(), "Initialized");
    EXPECT_EQ(order[order.size() - 2], "Initialized") << "the event comes before the status";
    EXPECT_EQ(std::count(order.begin(), order.end(), "Initialized"), 2); // once as event, once as status

    EXPECT_EQ(KavGm::PlayerId(), 4242);
    EXPECT_EQ(KavGm::Config()->AbTestId, 3);
    EXPECT_EQ(KavGm::Config()->AbTestGroup, 2);
    EXPECT_EQ(KavGm::GameSettings().AppStoreId(), "123");
    EXPECT_TRUE(KavGm::GameSettings().TrackProgress());
    // 1767225600000 milliseconds after 1970 is the start of 1 January 2026 in UTC.
    EXPECT_EQ(KavGm::ServerTime().Year(), 2026);
    EXPECT_TRUE(log.Contains(Platform::LogChannel::Info, "Server Time is set to "));
    const auto counts = KavroGM::KavGmRequestLog::ByPath().at("/initialize");
    // The counts are by attempt: two sent, of which one failed and one was the retry.
    EXPECT_EQ(counts.sent, 2);
    EXPECT_EQ(counts.failed, 1);
    EXPECT_EQ(counts.retried, 1);

    bool ranAtOnce = false;
    // After success the action runs inside this call; it is not queued for a later frame.
    KavGm::DoAfterInitialized([&] { ranAtOnce = true; });
    EXPECT_TRUE(ranAtOnce);
    KavGm::Initialize(KavGm::Config());
    EXPECT_TRUE(log.Contains(Platform::LogChannel::Error, "[KavGm] [Initialize]: Already initialized!"));
    // Longer than the retry delay, so a retry timer left running would show up as a third request.
    Run(11);
    EXPECT_EQ(server.Requests(kInitialize).size(), 2u) << "nothing is sent after success";
}

namespace {

struct ServerTimeCase {
    const char* name;
    // Kept as text because it is pasted unquoted into the JSON reply and must reappear digit for
    // digit in the error message.
    const char* serverTime;
    bool taken;
};

// gtest finds this by name and prints the case's name instead of its raw bytes.
void PrintTo(const ServerTimeCase& c, std::ostream* out) { *out << c.name; }

// Joins the service fixture with gtest's parameter interface, which TEST_P needs for GetParam.
class ServerTimeTest : public ServiceFixture, public ::testing::WithParamInterface<ServerTimeCase> {};

} // namespace

TEST_P(ServerTimeTest, OneBeyondTheLastDateIsIgnoredWithAnErrorAndTheRestOfTheReplyIsTaken) {
    const ServerTimeCase& c = GetParam();
    server.Script(kInitialize, Reply::Json(200, GoodReply(std::string(R"("abTestId":3,"abTestGroup":2,"serverTime":)") + c.serverTime)));
    Boot();
    Run(0.1);
    ASSERT_TRUE(KavGm::IsInitialized());
    // Checked for accepted and rejected times alike: a bad server time must not cost the other
    // fields of the reply.
    EXPECT_EQ(KavGm::Config()->AbTestId, 3);
    EXPECT_EQ(KavGm::GameSettings().AppStoreId(), "123");
    if (c.taken) {
        EXPECT_EQ(KavGm::ServerTime().Year(), 9999);
        EXPECT_TRUE(log.Contains(Platform::LogChannel::Info, "Server Time is set to "));
        EXPECT_FALSE(log.Contains(Platform::LogChannel::Error, "serverTime"));
    } else {
        // The distance between the device's clock and the client's idea of server time, from ticks
        // to seconds. Near zero means that no offset was taken over.
        const double offsetSeconds = static_cast<double>(KavroUtils::DateTime::UtcNow().Ticks() - KavGm::ServerTimeNow().Ticks()) /
                                     static_cast<double>(KavroUtils::DateTime::TicksPerSecond);
        EXPECT_NEAR(offsetSeconds, 0.0, 60.0) << "the device's clock stays";
        EXPECT_TRUE(log.Contains(Platform::LogChannel::Error,
                                 std::string("The reply's serverTime ") + c.serverTime + " lies beyond the year 9999"));
        EXPECT_FALSE(log.Contains(Platform::LogChannel::Info, "Server Time is set to "));
    }
}

// 253402300799999 is the last millisecond of the year 9999 and 253402300800000 the first of the
// year 10000, so the two cases sit on either side of the limit. The case names become part of the
// test names, where gtest allows no spaces.
INSTANTIATE_TEST_SUITE_P(Replies, ServerTimeTest,
                         ::testing::Values(ServerTimeCase{"FarBeyond", "9000000000000000000", false},
                                           ServerTimeCase{"JustBeyond", "253402300800000", false},
                                           ServerTimeCase{"TheLastMillisecond", "253402300799999", true}),
                         [](const ::testing::TestParamInfo<ServerTimeCase>& info) { return std::string(info.param.name); });

TEST_F(InitializationTest, TheFirstAttemptTimesOutAfterFiveSecondsAndRetriesWaitTen) {
    // 6.5 seconds lies between the two time-outs: too slow for the first attempt's 5 seconds,
    // quick enough for a retry's 10.
    UseVirtualNetwork().Script(kInitialize, Reply::Json(200, GoodReply()).Delay(6500));
    Boot();
    Run(5.2);
    ASSERT_EQ(KavGm::Status(), InitializationStatus::Failed);
    EXPECT_TRUE(log.Contains("timed out"));
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_NEAR(statuses[1].second - statuses[0].second, 5.0, 0.11) << "the first attempt waits 5 s";
    // The first attempt fails about 5 seconds after it starts and the retry follows 10 seconds
    // later, so the retry has begun by the end of this run.
    Run(10.1);
    ASSERT_EQ(KavGm::Status(), InitializationStatus::RetryingToSolveConnectionProblems);
    // Taken now, as the last entry will be a different one after the next status change.
    const double retried = statuses.back().second;
    // Already past the 5 seconds that ended the first attempt, but still short of the delayed
    // answer. The 0.3 seconds that follow bring it in.
    Run(6.3);
    EXPECT_EQ(KavGm::Status(), InitializationStatus::RetryingToSolveConnectionProblems) << "the retry waits on";
    Run(0.3);
    EXPECT_EQ(KavGm::Status(), InitializationStatus::Initialized) << "a 6.5 s answer fits the 10 s time-out";
    EXPECT_NEAR(statuses.back().second - retried, 6.5, 0.11);
    // Two requests in total: the slow answer was waited for and not overtaken by a third attempt.
    EXPECT_EQ(network->Requests(kInitialize).size(), 2u);
}

TEST_F(InitializationTest, TheRequestCarriesTheFieldsInOrderInOnePieceAndTheSecretNeverReachesTheLog) {
    server.Script(kInitialize, Reply::Json(200, GoodReply()));
    Boot();
    Run(1);
    ASSERT_EQ(KavGm::Status(), InitializationStatus::Initialized);
    const auto requests = server.Requests(kInitialize);
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    // The whole list is compared, so adding, dropping or reordering a form field fails here.
    EXPECT_EQ(Names(r.Form()), (std::vector<std::string>{"clientApiVersion", "secretKey", "gameId", "platform", "environment",
                                                          "deviceId", "userAge", "lang", "deviceModel", "deviceOs",
                                                          "clientVersion", "refSource", "adjustId"}))
        << "no advertiserId while the id is the zero id";
    EXPECT_EQ(r.FormValue("clientApiVersion"), "1.1");
    // The secret must be in the request, which gives the log check below its meaning: the value
    // was in use and still was not written.
    EXPECT_EQ(r.FormValue("secretKey"), kSecret);
    EXPECT_EQ(r.FormValue("gameId"), "7");
    EXPECT_EQ(r.FormValue("platform"), "0");
    EXPECT_EQ(r.FormValue("environment"), "3");
    EXPECT_EQ(r.FormValue("deviceId"), Platform::Device::UniqueIdentifier());
    EXPECT_EQ(r.FormValue("userAge"), "0");
    EXPECT_EQ(r.FormValue("clientVersion"), "0.1");
    EXPECT_EQ(r.FormValue("refSource"), "NotIntegrated");
    EXPECT_EQ(r.FormValue("adjustId"), "NotIntegrated");
    // A known length without chunked transfer means the body goes out as one piece, and without an
    // Expect header the client does not pause for a go-ahead before sending it.
    EXPECT_TRUE(r.HasHeader("Content-Length"));
    EXPECT_FALSE(r.HasHeader("Transfer-Encoding"));
    EXPECT_FALSE(r.HasHeader("Expect"));
    // Goes through the captured lines of every channel, debug output included, and prints the line
    // that contains the secret.
    for (const auto& [channel, line] : log.Lines()) EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
    EXPECT_TRUE(log.Contains("Initialization completed! PlayerId: 4242"));
}

TEST_F(InitializationTest, APhoneWithAnAdvertisingIdSendsItAndMarksItUpdated) {
    Platform::Device::SimulatePlatform(Platform::RuntimePlatform::IPhonePlayer);
    // An iPhone gives the id only to an app whose tracking the player authorised.
    Platform::Device::SetTrackingAuthorizationStatus(Platform::TrackingAuthorization::Authorized);
    // An id alone is not enough on an iPhone; the authorisation set above is needed too, as the
    // next test shows by denying it.
    Platform::Device::SimulateAdvertisingIdentifier("6D92078A-8246-4BA4-AE5B-76104861E7DC");
    server.Script(kInitialize, Reply::Json(200, GoodReply()));
    Boot();
    Run(1);
    ASSERT_EQ(KavGm::Status(), InitializationStatus::Initialized);
    const auto r = server.Requests(kInitialize).at(0);
    EXPECT_EQ(r.FormValue("platform"), "1");
    EXPECT_EQ(r.FormValue("advertiserId"), "6D92078A-8246-4BA4-AE5B-76104861E7DC");
    // The flag records that the server has the current id, which here went out with the initialize
    // request itself.
    EXPECT_TRUE(KavGm::Config()->IsAdvertisingIdUpdated());
}

TEST_F(InitializationTest, AnIphoneWhoseTrackingIsNotAuthorisedSendsNoAdvertisingId) {
    Platform::Device::SimulatePlatform(Platform::RuntimePlatform::IPhonePlayer);
    Platform::Device::SetTrackingAuthorizationStatus(Platform::TrackingAuthorization::Denied);
    // The device does have an id here, so its absence from the request is due to the denied
    // authorisation.
    Platform::Device::SimulateAdvertisingIdentifier("6D92078A-8246-4BA4-AE5B-76104861E7DC");
    server.Script(kInitialize, Reply::Json(200, GoodReply()));
    Boot();
    Run(1);
    ASSERT_EQ(KavGm::Status(), InitializationStatus::Initialized);
    for (const auto& [name, value] : server.Requests(kInitialize).at(0).Form()) EXPECT_NE(name, "advertiserId") << value;
    // An empty text, not a missing value: the question was answered, and the answer was that there
    // is no id.
    EXPECT_EQ(KavGm::Config()->AdvertisingId(), std::optional<std::string>(""));
    EXPECT_FALSE(KavGm::Config()->IsAdvertisingIdUpdated());
}

TEST_F(InitializationTest, WithoutAConnectionTheClientWaitsServesTheStoredCopyAndInitialisesWhenTheTrackerAppears) {
    Platform::Network::OverrideReachability(Platform::NetworkReachability::NotReachable);
    // Three different values tell the sources apart: 9 is the stored copy, 5 the server's and 3
    // the variable's own default.
    Platform::Preferences::SetString("settings", R"({"idfaAuthorizationInterval":9})");
    server.Script(kInitialize, Reply::Json(200, GoodReply(R"("settings":"{\"idfaAuthorizationInterval\":5}")")));
    Boot();
    KavroGM::RemoteSettings::RemoteInt interval("idfaAuthorizationInterval", 3);
    Run(3);
    // Waiting is the sole status so far. Initializing is not announced until a connection exists.
    EXPECT_EQ(StatusNames(), std::vector{InitializationStatus::WaitingToConnectInternet});
    EXPECT_TRUE(KavGmControllerBase::IsInitialized());
    // The stored copy reaches a variable that was created after Boot, without any contact with the
    // server.
    EXPECT_EQ(interval.Value, 9);
    EXPECT_EQ(server.RequestCount(), 0u);

    // Nothing restarts the client; it notices the connection by itself within the next second and
    // a half.
    Platform::Network::OverrideReachability(Platform::NetworkReachability::ReachableViaCarrierDataNetwork);
    Run(1.5);
    EXPECT_EQ(StatusNames(), (std::vector{InitializationStatus::WaitingToConnectInternet, InitializationStatus::Initializing,
                                          InitializationStatus::Initialized}));
    EXPECT_EQ(interval.Value, 5);
    // The server's settings replace the stored copy, so the next start without a connection would
    // serve 5 instead of 9.
    EXPECT_EQ(Platform::Preferences::GetString("settings"), R"({"idfaAuthorizationInterval":5})");
}

// Builds its clients by hand because each case needs its own deployment settings in place before
// the controller starts.
class OfflineDeploymentTest : public FreshClientTest {};

TEST_F(OfflineDeploymentTest, WithoutATrackerOrAGameIdNothingIsSentAndTheGameGoesOnOffline) {
    struct Case {
        const char* name;
        KavroGM::KavGmDeploymentSettings deployment;
        const char* error;
    };
    // A deployment lists the tracker's address, the game id and the key. Each case spoils one of
    // the first two and leaves the rest filled in.
    const Case cases[] = {
        {"no tracker", {"", 7, "k"}, "No tracker endpoint is set"},
        {"game id 0", {"http://127.0.0.1:1/tracker", 0, "k"}, "Please change default gameId to a valid value!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewClient();
        // Made anew for each case, so the count of offline messages below cannot include the
        // previous one's.
        Platform::EngineLog::Capture log;
        KavroGM::KavGmControllerBase::UseDeployment(c.deployment);
        AddController();
        StepFrames(10, 0.05f);
        // The facade stays at NotStarted, not Failed: no attempt was made, so there is nothing to
        // retry.
        EXPECT_EQ(KavGm::Status(), InitializationStatus::NotStarted);
        EXPECT_TRUE(KavGmControllerBase::IsInitialized());
        EXPECT_EQ(Platform::Http::InFlight(), 0u);
        EXPECT_TRUE(log.Contains(Platform::LogChannel::Error, c.error));
        const auto info = log.On(Platform::LogChannel::Info);
        // Exactly one message over ten frames, so the notice is not repeated on each frame.
        EXPECT_EQ(std::count_if(info.begin(), info.end(), [](const std::string& l) { return l.find("running offline") != std::string::npos; }), 1);
    }
}

namespace {
// An empty component, needed because routines are started on a component.
struct RoutineHost : Platform::Component {};

// The parameters are taken by value because a coroutine outlives the call that creates it: its
// frame keeps its own copies, where references to the caller's temporaries would dangle. The
// shared pointer carries the end time back to the test.
Platform::Routine WaitThenMark(std::function<bool()> predicate, float seconds, std::shared_ptr<double> endedAt) {
    auto wait = KavroGM::WaitUntilWithTimeout(std::move(predicate), seconds);
    co_yield std::move(wait);
    *endedAt = Platform::Time::GameTime();
}
} // namespace

TEST(WaitUntilWithTimeoutTest, EndsWhenThePredicateHoldsOrTheGameTimeRunsOut) {
    Platform::Engine engine;
    // Game time is not negative, so -1 marks a routine that has not ended yet.
    auto timedOut = std::make_shared<double>(-1);
    auto satisfied = std::make_shared<double>(-1);
    bool flag = false;
    auto* host = engine.GetScene().CreateGameObject("host")->AddComponent<RoutineHost>();
    host->StartRoutine(WaitThenMark([] { return false; }, 0.5f, timedOut));
    host->StartRoutine(WaitThenMark([&] { return flag; }, 5.0f, satisfied));
    // Three steps of 0.125 make 0.375 seconds, short of the 0.5 second limit. Multiples of 0.125
    // are exact in binary, so the fourth step lands on 0.5 without rounding.
    for (int i = 0; i < 3; ++i) engine.Step(0.125f);
    EXPECT_LT(*timedOut, 0);
    flag = true;
    engine.Step(0.125f);
    // Ended by the flag in the very next step, long before its own limit of 5 seconds.
    EXPECT_NEAR(*satisfied, 0.5, 1e-6);
    EXPECT_NEAR(*timedOut, 0.5, 1e-6) << "the fourth frame uses up the half second";
}
