// A database that stops answering (a stopped server, a network that stopped carrying packets)
// never freezes the tracker: writes are answered -1 (try later) within their deadline, key
// checks and other requests go on being answered, service comes back with the database, and a
// write that committed after its -1 is not applied again when the client retries it.
#include <atomic>
#include <future>

#include "TrackerTestSupport.h"
#include "support/StallingProxy.h"
#include "tracker/Committer.h"

using namespace TrackerTest;

namespace {

const std::string kStep = R"([{"stepName":"L001","stepCount":1,"stepDuration":30,"status":1}])";

class HungDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        TRACKER_REQUIRE_BACKEND(std::string("postgres"));
        storage = NewGameDatabase(dir.Path(), "postgres");
        // postgresql://postgres@127.0.0.1:PORT/NAME, with the proxy's port instead.
        const size_t colon = storage.url.rfind(':'), slash = storage.url.find('/', colon);
        proxy = std::make_unique<TestSupport::StallingProxy>(std::stoi(storage.url.substr(colon + 1, slash - colon - 1)));
        Tracker::ServerOptions o;
        o.db = storage.url.substr(0, colon + 1) + std::to_string(proxy->Port()) + storage.url.substr(slash);
        o.ratePerAddress = 0;
        o.ratePerDevice = 0;
        o.threads = 2;
        o.answerWithin = std::chrono::milliseconds(1500);
        o.dbTimeout = std::chrono::milliseconds(600);
        o.gameRefresh = std::chrono::milliseconds(100);
        server = std::make_unique<TestServer>(o);
        client = {server->port(), storage.game.id, storage.game.secretKey};
        const HttpReply r = client.Initialize("device-a");
        ASSERT_EQ(r.status, 200) << r.body;
        player = r.json["playerId"];
    }
    void TearDown() override {
        if (proxy) proxy->Resume();
        server.reset();
        proxy.reset();
    }

    HttpReply Upload(const std::string& key) const {
        Fields f = client.Common();
        f.insert(f.end(), {{"playerId", std::to_string(player)}, {"progress", kStep}});
        return Request(client.port, "POST", "/tracker/updatePlayerProgress",
                       {{"Content-Type", "application/x-www-form-urlencoded"}, {"Idempotency-Key", key}}, FormOf(f));
    }
    int64_t StepCount() const {
        const auto rows = storage.db->Run("SELECT step_count FROM progress WHERE player_id = $1", {player});
        return rows.empty() ? 0 : rows[0].Int(0);
    }

    TestSupport::TempDir dir{"tracker-test"};
    GameDatabase storage;
    std::unique_ptr<TestSupport::StallingProxy> proxy;
    std::unique_ptr<TestServer> server;
    Client client{0, 0, ""};
    int64_t player = 0;
};

TEST_F(HungDatabase, WritesAreAnsweredTryLaterAndEverythingElseGoesOn) {
    proxy->Stall();
    // More writes than event-loop threads, and games the snapshot does not know (each one asks
    // for the games to be read again, from the stalled database).
    std::vector<std::future<HttpReply>> writes;
    for (int i = 0; i < 6; ++i)
        writes.push_back(std::async(std::launch::async, [this, i] { return Upload("hung-" + std::to_string(i)); }));
    for (int i = 0; i < 4; ++i) {
        const Client otherGame{client.port, 9000 + i, storage.game.secretKey};
        const HttpReply unknown = otherGame.Initialize("device-x");
        EXPECT_EQ(unknown.status, 403) << unknown.body;
        EXPECT_EQ(unknown.json["ServerReturnCode"], 2);
        const Client wrongKey{client.port, storage.game.id, "not-the-key"};
        const HttpReply denied = wrongKey.Initialize("device-y");
        EXPECT_EQ(denied.status, 403) << denied.body;
        EXPECT_EQ(denied.json["ServerReturnCode"], 2);
    }
    // The load balancer hears that the database does not answer.
    const HttpReply health = Get(client.port, "/healthz");
    EXPECT_EQ(health.status, 503) << health.body;
    for (auto& w : writes) {
        const HttpReply r = w.get();
        EXPECT_EQ(r.status, 503) << r.body;
        EXPECT_EQ(r.json["ServerReturnCode"], -1) << r.body;
    }

    proxy->Resume();
    EXPECT_EQ(Get(client.port, "/healthz").status, 200);
    const HttpReply again = Upload("after");
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json["ServerReturnCode"], 0) << again.body;
    // The stalled writes were dropped or rolled back; only the one after came through (a stalled
    // write could commit only once its connection was gone, and it was shut down).
    EXPECT_EQ(StepCount(), 1);
}

TEST_F(HungDatabase, AWriteThatCommitsAfterItsTryLaterIsNotAppliedAgainOnItsRetry) {
    ASSERT_EQ(Upload("warm-up").json["ServerReturnCode"], 0); // and the deletion of old keys, a commit of its own
    ASSERT_EQ(StepCount(), 1);
    // The commit reaches the database; its confirmation does not come back in time.
    proxy->StallRepliesAfter("COMMIT");
    const HttpReply first = Upload("late-commit");
    EXPECT_EQ(first.status, 503) << first.body;
    EXPECT_EQ(first.json["ServerReturnCode"], -1);
    EXPECT_EQ(StepCount(), 2) << "the commit went through";

    proxy->Resume();
    const HttpReply retry = Upload("late-commit");
    EXPECT_EQ(retry.status, 200) << retry.body;
    EXPECT_EQ(retry.json["ServerReturnCode"], 0);
    EXPECT_EQ(StepCount(), 2) << "the retry was applied again";
}

} // namespace

namespace {

// Another process holding SQLite's write lock: the wait for it is bounded like any call.
TEST(LockedSqlite, WritesAreAnsweredTryLaterWhileAnotherProcessHoldsTheLock) {
    TestSupport::TempDir dir{"tracker-test"};
    const GameDatabase storage = NewGameDatabase(dir.Path(), "sqlite");
    Tracker::ServerOptions o;
    o.db = storage.url;
    o.ratePerAddress = 0;
    o.ratePerDevice = 0;
    o.answerWithin = std::chrono::milliseconds(1500);
    o.dbTimeout = std::chrono::milliseconds(300);
    TestServer server(o);
    const Client client{server.port(), storage.game.id, storage.game.secretKey};
    const int64_t player = client.Initialize("device-a").json.value("playerId", int64_t{0});
    ASSERT_NE(player, 0);

    auto holder = Tracker::OpenDb(storage.url);
    holder->Begin(); // BEGIN IMMEDIATE: the write lock, until the rollback
    const HttpReply locked = client.ForPlayer("/updatePlayerProgress", player, {{"progress", kStep}});
    EXPECT_EQ(locked.status, 503) << locked.body;
    EXPECT_EQ(locked.json["ServerReturnCode"], -1);
    holder->Rollback();

    const HttpReply after = client.ForPlayer("/updatePlayerProgress", player, {{"progress", kStep}});
    EXPECT_EQ(after.json["ServerReturnCode"], 0) << after.body;
    EXPECT_EQ(storage.db->Run("SELECT step_count FROM progress")[0].Int(0), 1);
}

} // namespace

namespace {

// The writer's deadlines on their own: a write behind a transaction that hangs is answered "not
// committed" at its deadline and never run; the hanging one is answered so too, and a commit
// after that answer is counted as late instead of being answered a second time.
TEST(WriterDeadlines, WritesAreAnsweredAtTheirDeadlineWhateverTheTransactionDoes) {
    TestSupport::TempDir dir{"tracker-test"};
    const std::string url = NewDatabase("sqlite", dir.Path());
    Tracker::CommitterOptions options;
    options.answerWithin = std::chrono::milliseconds(300);
    Tracker::Committer writer([url] { return Tracker::OpenDb(url); }, options);

    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<bool> hungAnswer, behindAnswer;
    std::atomic<int> hungAnswers{0}, behindRuns{0};
    ASSERT_TRUE(writer.Submit(
        "", [&, released](Tracker::Db&) { started.set_value(), released.wait(); },
        [&](bool committed) {
            if (hungAnswers++ == 0) hungAnswer.set_value(committed);
        }));
    started.get_future().wait();
    ASSERT_TRUE(writer.Submit(
        "", [&](Tracker::Db&) { ++behindRuns; }, [&](bool committed) { behindAnswer.set_value(committed); }));

    EXPECT_FALSE(behindAnswer.get_future().get()); // at its deadline, with the transaction still hanging
    EXPECT_FALSE(hungAnswer.get_future().get());
    release.set_value();
    writer.Stop();
    EXPECT_EQ(behindRuns, 0) << "a write answered at its deadline ran after all";
    EXPECT_EQ(hungAnswers, 1);
    const Tracker::CommitterStats stats = writer.Stats();
    EXPECT_EQ(stats.answeredLate, 2u);
    EXPECT_EQ(stats.committedLate, 1u);
}

} // namespace
