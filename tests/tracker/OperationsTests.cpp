// What an operator runs the tracker with: a health check for the load balancer, metrics for
// Prometheus behind the admin token, and a stop on SIGTERM that loses nothing it accepted.
#include <signal.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "TrackerTestSupport.h"

using namespace TrackerTest;

namespace {

const std::string kToken = "operations-token-0123456789";

class Operations : public ::testing::Test {
protected:
    void SetUp() override {
        storage = NewGameDatabase(dir.Path());
        Tracker::ServerOptions o;
        o.db = storage.url;
        o.adminToken = kToken;
        server = std::make_unique<TestServer>(o);
        client = {server->port(), storage.game.id, storage.game.secretKey};
    }
    TestSupport::TempDir dir{"tracker-test"};
    GameDatabase storage;
    std::unique_ptr<TestServer> server;
    Client client{0, 0, ""};
};

TEST_F(Operations, HealthSaysTheServerIsUpAndTheDatabaseAnswers) {
    const HttpReply health = Get(client.port, "/healthz");
    EXPECT_EQ(health.status, 200) << health.body;
    EXPECT_EQ(health.json["status"], "ok");
    EXPECT_EQ(health.json["database"], "ok");
    EXPECT_EQ(Request(client.port, "POST", "/healthz", {}).status, 405);
}

TEST_F(Operations, MetricsAreInPrometheusTextFormatBehindTheAdminToken) {
    ASSERT_EQ(client.Initialize("device-a").status, 200);
    ASSERT_EQ(client.Initialize("device-b").status, 200);
    ASSERT_EQ(Post(client.port, "/tracker/nowhere", "a=b").status, 404);

    EXPECT_EQ(Get(client.port, "/metrics").status, 401);
    EXPECT_EQ(Get(client.port, "/metrics", {{"Authorization", "Bearer not-the-token-at-all"}}).status, 401);
    EXPECT_EQ(Get(client.port, "/metrics?token=" + kToken).status, 401) << "a token in the address would be logged";
    const HttpReply m = Get(client.port, "/metrics", {{"Authorization", "Bearer " + kToken}});
    ASSERT_EQ(m.status, 200) << m.body;
    EXPECT_EQ(m.headers.at("content-type").rfind("text/plain; version=0.0.4", 0), 0u) << m.headers.at("content-type");

    // Every line is a comment or NAME{LABELS} VALUE.
    const std::regex sample(R"(^[a-z_]+(\{[a-z_]+="[^"]*"(,[a-z_]+="[^"]*")*\})? (-?[0-9.e+]+|\+Inf)$)");
    std::istringstream lines(m.body);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("# ", 0) != 0) EXPECT_TRUE(std::regex_match(line, sample)) << line;
    for (const std::string want : {
             "tracker_requests_total{path=\"/initialize\",code=\"200\"} 2\n",
             "tracker_requests_total{path=\"other\",code=\"404\"} 1\n",
             "tracker_request_duration_seconds_count{path=\"/initialize\"} 2\n",
             "tracker_request_duration_seconds_bucket{path=\"/initialize\",le=\"+Inf\"} 2\n",
             "# TYPE tracker_commit_batch_size histogram\n",
             "tracker_commit_queue_depth 0\n",
             "tracker_writes_total{result=\"committed\"} 2\n",
             "tracker_database_errors_total 0\n",
             "tracker_database_deadlines_total 0\n",
             "tracker_write_deadlines_total 0\n",
         })
        EXPECT_NE(m.body.find(want), std::string::npos) << "no line " << want << m.body;
    // This connection at least; the earlier requests' connections may not have been closed yet.
    std::smatch open;
    ASSERT_TRUE(std::regex_search(m.body, open, std::regex("\ntracker_connections_open ([0-9]+)\n"))) << m.body;
    EXPECT_GE(std::stoi(open[1]), 1);
}

// SIGTERM in the middle of a load: the process stops accepting, answers every request it took
// and exits 0 within its bound; what is stored is exactly what was acknowledged.
TEST(GracefulStop, ASigtermUnderLoadAnswersWhatItAcceptedAndLosesNoAcknowledgedWrite) {
    TestSupport::TempDir dir{"tracker-test"};
    const GameDatabase storage = NewGameDatabase(dir.Path());
    const int64_t player = [&] {
        TestServer once(Tracker::ServerOptions{.db = storage.url});
        return Client{once.port(), storage.game.id, storage.game.secretKey}.Initialize("device").json.value("playerId", int64_t{0});
    }();
    ASSERT_NE(player, 0);
    ServeProcess serve({"--db", storage.url, "--listen", "127.0.0.1:0", "--rate-per-address", "0", "--rate-per-device", "0",
                        "--stop-within-ms", "10000", "--max-step-names", "1000000"});
    ASSERT_NE(serve.Port(), 0) << serve.FirstLine();
    const Client client{serve.Port(), storage.game.id, storage.game.secretKey};

    std::mutex mutex;
    std::set<std::string> acked;
    std::map<std::string, int> unanswered; // and the status it got instead
    std::atomic<int> count{0};
    std::vector<std::thread> load;
    for (int t = 0; t < 6; ++t) {
        load.emplace_back([&, t] {
            for (int i = 0; i < 100000; ++i) {
                const std::string step = "L" + std::to_string(1000000 + t * 100000 + i); // a level step of its own each
                const HttpReply r = client.ForPlayer(
                    "/updatePlayerProgress", player,
                    {{"progress", R"([{"stepName":")" + step + R"(","stepCount":1,"stepDuration":1,"status":1}])"}});
                std::lock_guard lock(mutex);
                if (r.status == 200 && r.json["ServerReturnCode"] == 0) {
                    acked.insert(step);
                    ++count;
                } else {
                    unanswered[step] = r.status;
                    if (r.status == 0) return; // refused: the server has stopped accepting
                }
            }
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (count < 300 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    serve.Kill(SIGTERM);
    EXPECT_EQ(serve.Wait(), 0);
    for (auto& t : load) t.join();

    std::set<std::string> stored;
    for (const auto& r : storage.db->Run("SELECT step_name FROM progress")) stored.insert(r.Text(0));
    EXPECT_GE(acked.size(), 300u);
    for (const auto& s : acked) EXPECT_TRUE(stored.count(s)) << "acknowledged and lost: " << s;
    for (const auto& s : stored)
        EXPECT_TRUE(acked.count(s)) << "stored but never answered: " << s << " (HTTP status " << unanswered[s] << ")";
}

} // namespace
