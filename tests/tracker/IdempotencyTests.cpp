// Session reports and progress uploads with an Idempotency-Key are applied once per player and
// key; a repeat gets the first reply. Against SQLite and PostgreSQL alike.
#include <signal.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "TrackerTestSupport.h"
#include "tracker/Committer.h"
#include "tracker/Games.h"
#include "tracker/Service.h"

using namespace TrackerTest;

namespace {

const std::string kL001 = R"([{"stepName":"L001","stepCount":1,"stepDuration":30,"status":1}])";
const std::string kL002 = R"([{"stepName":"L002","stepCount":1,"stepDuration":40,"status":0}])";

class Idempotency : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        TRACKER_REQUIRE_BACKEND(GetParam());
        url = NewDatabase(GetParam(), dir.Path());
        db = Tracker::OpenDb(url);
        Tracker::Migrate(*db);
        const auto game = Tracker::AddGame(*db, "Roofshot", Json::object(), Json::object());
        Start();
        client = {server->port(), game.id, game.secretKey};
        playerA = PlayerOf("device-a");
        playerB = PlayerOf("device-b");
    }

    Tracker::ServerOptions Options() const {
        Tracker::ServerOptions o;
        o.db = url;
        o.ratePerAddress = 0;
        o.ratePerDevice = 0;
        return o;
    }
    void Start() {
        server.reset();
        server = std::make_unique<TestServer>(Options());
        client.port = server->port();
    }

    int64_t PlayerOf(const std::string& device) {
        const HttpReply r = client.Initialize(device);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json.value("playerId", int64_t{0});
    }

    // `key` nullptr: no header.
    static HttpReply Send(uint16_t port, const Client& c, const std::string& path, int64_t player, const char* key,
                          const Fields& extra, const std::string& header = "Idempotency-Key") {
        Fields f = c.Common();
        f.emplace_back("playerId", std::to_string(player));
        f.insert(f.end(), extra.begin(), extra.end());
        std::map<std::string, std::string> headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        if (key) headers[header] = key;
        return Request(port, "POST", "/tracker" + path, headers, FormOf(f));
    }

    int64_t StepCount(int64_t player, const std::string& step) {
        const auto r = db->Run("SELECT step_count FROM progress WHERE player_id = $1 AND step_name = $2", {player, step});
        return r.empty() ? 0 : r[0].Int(0);
    }
    int64_t Count(const std::string& table, int64_t player) {
        return db->Run("SELECT COUNT(*) FROM " + table + " WHERE player_id = $1", {player}).at(0).Int(0);
    }

    TestSupport::TempDir dir{"tracker-test"};
    std::string url;
    std::unique_ptr<Tracker::Db> db;
    std::unique_ptr<TestServer> server;
    Client client{};
    int64_t playerA = 0, playerB = 0;
};

struct Step {
    const char* what;
    const char* path;
    char player; // 'A', 'B', or '?' for one that does not exist
    const char* key;
    Fields fields;
    int status, code;
    int sameAs = -1; // an earlier step whose reply (status and body) this one repeats exactly
    std::string header = "Idempotency-Key";
};

TEST_P(Idempotency, RepeatsGetTheFirstReplyAndCountOnce) {
    const std::string hex = "0123456789abcdef0123456789abcdef";
    const std::string longest = "A-_z09" + std::string(58, 'a'), tooLong(65, 'a');
    const std::vector<Step> steps = {
        {"first progress upload", "/updatePlayerProgress", 'A', "k1", {{"progress", kL001}}, 200, 0},
        {"its retry", "/updatePlayerProgress", 'A', "k1", {{"progress", kL001}}, 200, 0, 0},
        {"a retry naming the header in lower case", "/updatePlayerProgress", 'A', "k1", {{"progress", kL001}}, 200, 0, 0,
         "idempotency-key"},
        {"the same key with another body", "/updatePlayerProgress", 'A', "k1", {{"progress", kL002}}, 422, 1},
        {"the same key on the other path", "/updateSession", 'A', "k1", {{"duration", "10"}}, 422, 1},
        {"the same key from another player", "/updatePlayerProgress", 'B', "k1", {{"progress", kL001}}, 200, 0},
        {"first session report", "/updateSession", 'A', "k2", {{"duration", "10"}}, 200, 0},
        {"its retry", "/updateSession", 'A', "k2", {{"duration", "10"}}, 200, 0, 6, "IDEMPOTENCY-KEY"},
        {"a report without a key", "/updateSession", 'A', nullptr, {{"duration", "10"}}, 200, 0},
        {"the same report without a key again", "/updateSession", 'A', nullptr, {{"duration", "10"}}, 200, 0},
        {"a key as the client makes them", "/updatePlayerProgress", 'A', hex.c_str(), {{"progress", kL002}}, 200, 0},
        {"its retry", "/updatePlayerProgress", 'A', hex.c_str(), {{"progress", kL002}}, 200, 0, 10},
        {"a key of 64 characters", "/updateSession", 'B', longest.c_str(), {{"duration", "5"}}, 200, 0},
        {"a key of 65 characters", "/updateSession", 'B', tooLong.c_str(), {{"duration", "5"}}, 400, 1},
        {"an empty key", "/updateSession", 'B', "", {{"duration", "5"}}, 400, 1},
        {"a key with a slash", "/updatePlayerProgress", 'B', "k/1", {{"progress", kL002}}, 400, 1},
        {"a key with a space", "/updatePlayerProgress", 'B', "k 1", {{"progress", kL002}}, 400, 1},
        {"a bad key on a path without keys is ignored", "/updatePlayerPushAttributes", 'B', "k/1", {{"pushToken", "t"}}, 200, 0},
        {"an unknown player", "/updateSession", '?', "k3", {{"duration", "5"}}, 403, 3},
        {"an unknown player again", "/updateSession", '?', "k3", {{"duration", "5"}}, 403, 3, 18},
        {"a bad form under a new key", "/updateSession", 'A', "k4", {{"duration", "x"}}, 400, 1},
        {"the key then with a good form", "/updateSession", 'A', "k4", {{"duration", "7"}}, 200, 0},
    };
    std::vector<HttpReply> replies;
    for (const Step& s : steps) {
        const int64_t player = s.player == 'A' ? playerA : s.player == 'B' ? playerB : 987654;
        const HttpReply r = Send(client.port, client, s.path, player, s.key, s.fields, s.header);
        EXPECT_EQ(r.status, s.status) << s.what << ": " << r.body;
        ASSERT_TRUE(r.json.is_object()) << s.what << ": " << r.body;
        EXPECT_EQ(r.json["ServerReturnCode"], s.code) << s.what;
        if (s.sameAs >= 0) {
            EXPECT_EQ(r.status, replies[static_cast<size_t>(s.sameAs)].status) << s.what;
            EXPECT_EQ(r.body, replies[static_cast<size_t>(s.sameAs)].body) << s.what;
        }
        replies.push_back(r);
    }

    EXPECT_EQ(StepCount(playerA, "L001"), 1);
    EXPECT_EQ(StepCount(playerA, "L002"), 1); // only the upload under the hex key
    EXPECT_EQ(StepCount(playerB, "L001"), 1);
    EXPECT_EQ(StepCount(playerB, "L002"), 0);
    EXPECT_EQ(Count("sessions", playerA), 4); // k2 once, twice without a key, k4 once
    EXPECT_EQ(Count("sessions", playerB), 1);
    EXPECT_EQ(db->Run("SELECT duration FROM sessions WHERE player_id = $1 ORDER BY id DESC", {playerA}).at(0).Int(0), 7);
    EXPECT_EQ(Count("applied_requests", playerA), 4); // k1, k2, hex, k4
    EXPECT_EQ(Count("applied_requests", playerB), 2);
    EXPECT_EQ(Count("applied_requests", 987654), 0);

    // A header given twice reads as a list, which is no key.
    Fields f = client.Common();
    f.emplace_back("playerId", std::to_string(playerA));
    f.emplace_back("duration", "9");
    const std::string body = FormOf(f);
    const std::string raw = RawExchange(client.port, "POST /tracker/updateSession HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                                     "Content-Type: application/x-www-form-urlencoded\r\nIdempotency-Key: k5\r\n"
                                                     "Idempotency-Key: k6\r\nContent-Length: " +
                                                         std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(raw.rfind("HTTP/1.1 400", 0), 0u) << raw;
    EXPECT_EQ(Count("sessions", playerA), 4);

    // Forgetting a device erases its keys too.
    EXPECT_EQ(Tracker::ForgetPlayer(*db, "device-a", std::nullopt), 1);
    EXPECT_EQ(Count("applied_requests", playerA), 0);
    EXPECT_EQ(Send(client.port, client, "/updateSession", playerA, "k2", {{"duration", "10"}}).status, 403);
}

TEST_P(Idempotency, KeysOutliveARestartAndGoAfterTheirRetention) {
    const HttpReply first = Send(client.port, client, "/updatePlayerProgress", playerA, "before-restart", {{"progress", kL001}});
    ASSERT_EQ(first.status, 200) << first.body;
    const int64_t day = 86400000, now = Tracker::NowMs();
    for (const auto& [key, age] : std::vector<std::pair<std::string, int64_t>>{{"eight-days", 8 * day}, {"six-days", 6 * day}})
        db->Run("INSERT INTO applied_requests (player_id, idempotency_key, path, body_hash, status, reply, created_at) "
                "VALUES ($1, $2, '/updateSession', 'x', 200, '{}', $3)",
                {playerB, key, now - age});

    Start(); // the first keyed write after a start deletes what has expired
    const HttpReply again = Send(client.port, client, "/updatePlayerProgress", playerA, "before-restart", {{"progress", kL001}});
    EXPECT_EQ(again.status, first.status);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(StepCount(playerA, "L001"), 1);

    std::set<std::string> kept;
    for (const auto& r : db->Run("SELECT idempotency_key FROM applied_requests")) kept.insert(r.Text(0));
    EXPECT_EQ(kept, (std::set<std::string>{"before-restart", "six-days"}));
}

// Every key is sent by several clients at once, half to each of two servers on one database.
TEST_P(Idempotency, ConcurrentRepeatsOnTwoServersApplyOnce) {
    TestServer second(Options());
    Client other = client;
    other.port = second.port();
    constexpr int kKeys = 8, kSenders = 8;
    std::vector<HttpReply> replies(kKeys * kSenders * 2);
    for (int k = 0; k < kKeys; ++k) {
        std::vector<std::thread> senders;
        std::promise<void> go;
        std::shared_future<void> start = go.get_future().share();
        for (int s = 0; s < kSenders; ++s) {
            senders.emplace_back([&, k, s] {
                const Client& via = s % 2 ? other : client;
                const std::string key = "key-" + std::to_string(k);
                start.wait();
                replies[static_cast<size_t>((k * kSenders + s) * 2)] =
                    Send(via.port, via, "/updatePlayerProgress", playerA, key.c_str(), {{"progress", kL001}});
                replies[static_cast<size_t>((k * kSenders + s) * 2 + 1)] =
                    Send(via.port, via, "/updateSession", playerA, (key + "s").c_str(), {{"duration", "10"}});
            });
        }
        go.set_value();
        for (auto& t : senders) t.join();
    }
    for (const HttpReply& r : replies) {
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body, replies[0].body);
    }
    EXPECT_EQ(StepCount(playerA, "L001"), kKeys);
    EXPECT_EQ(Count("sessions", playerA), kKeys);
    EXPECT_EQ(Count("applied_requests", playerA), kKeys * 2);
}

// Two sends of one key land in a batch that fails on a third write: each is then run on its own,
// and the key is still applied once.
TEST_P(Idempotency, ABatchRunAgainWriteByWriteAppliesAKeyOnce) {
    server.reset(); // only the writer below
    auto open = [u = url] { return Tracker::OpenDb(u); };
    Tracker::GameDirectory games(open, std::chrono::milliseconds(60000));
    Tracker::Committer writer(open);
    Tracker::ServiceLimits limits;
    limits.ratePerDevice = 0;
    Tracker::Service service(games, writer, limits);

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> holding;
    // Holds the writer so that what comes next queues up into one batch.
    ASSERT_TRUE(writer.Submit("", [&](Tracker::Db&) { holding.set_value(), released.wait(); }, [](bool) {}));
    holding.get_future().wait();

    Fields f = client.Common();
    f.emplace_back("playerId", std::to_string(playerA));
    f.emplace_back("progress", kL001);
    const std::string body = FormOf(f);
    std::vector<std::promise<Tracker::Reply>> answers(2);
    for (auto& answer : answers)
        service.Handle("/updatePlayerProgress", body, [&answer](Tracker::Reply r) { answer.set_value(std::move(r)); }, "same-key");
    std::promise<bool> failed;
    ASSERT_TRUE(writer.Submit("~", [](Tracker::Db& d) { d.Run("INSERT INTO no_such_table VALUES (1)"); },
                              [&failed](bool committed) { failed.set_value(committed); }));
    release.set_value();

    const Tracker::Reply a = answers[0].get_future().get(), b = answers[1].get_future().get();
    EXPECT_FALSE(failed.get_future().get());
    EXPECT_EQ(a.status, 200u) << a.body;
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.body, a.body);
    writer.Stop();
    EXPECT_EQ(StepCount(playerA, "L001"), 1);
}

// The server is killed under load, so some uploads were applied without their reply going out.
// Every upload sent, answered or not, is sent again to the restarted server with its key: each
// then counts exactly once.
TEST_P(Idempotency, UploadsRetriedAfterAKillCountOnce) {
    server.reset();
    // Each upload a step of its own: the game may create as many as the load sends.
    const std::vector<std::string> args = {"--db", url, "--listen", "127.0.0.1:0", "--rate-per-address", "0", "--rate-per-device", "0",
                                           "--max-step-names", "1000000"};
    auto serve = std::make_unique<ServeProcess>(args);
    ASSERT_NE(serve->Port(), 0) << serve->FirstLine();
    client.port = serve->Port();

    struct Upload {
        std::string path, key;
        Fields fields;
    };
    std::mutex mutex;
    std::vector<Upload> sent; // before each send
    std::atomic<int> answered{0};
    std::vector<std::thread> load;
    for (int t = 0; t < 4; ++t) {
        load.emplace_back([&, t] {
            for (int i = 0; i < 100000; ++i) {
                const std::string name = "L" + std::to_string(1000000 + t * 100000 + i);
                Upload u = i % 2 ? Upload{"/updateSession", name, {{"duration", std::to_string(t * 100000 + i)}}}
                                 : Upload{"/updatePlayerProgress", name,
                                          {{"progress", R"([{"stepName":")" + name + R"(","stepCount":1,"stepDuration":1,"status":1}])"}}};
                {
                    std::lock_guard lock(mutex);
                    sent.push_back(u);
                }
                const HttpReply r = Send(client.port, client, u.path, playerA, u.key.c_str(), u.fields);
                if (r.status == 0) return; // the server is gone
                if (r.status == 200) ++answered;
            }
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answered < 300 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    serve->Kill(SIGKILL);
    EXPECT_EQ(serve->Wait(), 128 + SIGKILL);
    for (auto& t : load) t.join();

    serve = std::make_unique<ServeProcess>(args);
    ASSERT_NE(serve->Port(), 0) << serve->FirstLine();
    size_t sessions = 0;
    for (const Upload& u : sent) {
        const HttpReply r = Send(serve->Port(), client, u.path, playerA, u.key.c_str(), u.fields);
        EXPECT_EQ(r.status, 200) << u.key << ": " << r.body;
        if (u.path == "/updateSession") ++sessions;
    }
    EXPECT_GE(sent.size(), 300u);
    std::map<std::string, int64_t> steps;
    for (const auto& r : db->Run("SELECT step_name, step_count FROM progress WHERE player_id = $1", {playerA})) steps[r.Text(0)] = r.Int(1);
    std::map<int64_t, int> durations;
    for (const auto& r : db->Run("SELECT duration FROM sessions WHERE player_id = $1", {playerA})) ++durations[r.Int(0)];
    EXPECT_EQ(steps.size() + durations.size(), sent.size());
    EXPECT_EQ(durations.size(), sessions);
    for (const auto& [step, count] : steps) EXPECT_EQ(count, 1) << step;
    for (const auto& [duration, count] : durations) EXPECT_EQ(count, 1) << "session " << duration;
}

// A database made before the key table gains it and keeps what it held.
TEST_P(Idempotency, AnOlderDatabaseGainsTheKeyTable) {
    server.reset();
    const int version = Tracker::SchemaVersion(*db);
    db->Script("DROP TABLE applied_requests");
    db->Run("DELETE FROM schema_migrations WHERE version > 1");
    ASSERT_EQ(Tracker::SchemaVersion(*db), 1);
    Start();
    EXPECT_EQ(Tracker::SchemaVersion(*db), version);
    EXPECT_EQ(PlayerOf("device-a"), playerA);
    const HttpReply r = Send(client.port, client, "/updateSession", playerA, "k1", {{"duration", "10"}});
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Count("applied_requests", playerA), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, Idempotency, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

} // namespace
