// A server killed with SIGKILL in the middle of a load loses nothing it acknowledged.
#include <signal.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "TrackerTestSupport.h"
#include "tracker/Games.h"

using namespace TrackerTest;

namespace {

// The parameter is the backend's name, which picks the database and ends the test's name.
class Fault : public ::testing::TestWithParam<std::string> {};

TEST_P(Fault, NothingAcknowledgedIsLostWhenTheServerIsKilled) {
    TRACKER_REQUIRE_BACKEND(GetParam());
    TestSupport::TempDir dir{"tracker-test"};
    const std::string url = NewDatabase(GetParam(), dir.Path());
    auto db = Tracker::OpenDb(url);
    Tracker::Migrate(*db);
    const auto game = Tracker::AddGame(*db, "Roofshot", Json::object(), Json::object());
    // Each upload a step of its own: the game may create as many as the load sends.
    const std::vector<std::string> args = {"--db", url, "--listen", "127.0.0.1:0", "--rate-per-address", "0", "--rate-per-device", "0",
                                           "--max-step-names", "1000000"};

    auto serve = std::make_unique<ServeProcess>(args);
    ASSERT_NE(serve->Port(), 0) << serve->FirstLine();
    const Client client{serve->Port(), game.id, game.secretKey};

    // What the clients were told had succeeded. Four threads fill it under the mutex; the checks
    // read it without the lock, which is sound only after the threads are joined.
    struct Acked {
        std::mutex mutex;
        std::set<std::string> steps;            // progress records acknowledged
        std::set<std::pair<int64_t, int>> sessions; // (player, duration) acknowledged
        std::set<std::string> devices;          // initialisations acknowledged
    } acked;
    std::atomic<int> count{0};
    std::vector<std::thread> load;
    for (int t = 0; t < 4; ++t) {
        load.emplace_back([&, t] {
            // Each thread keeps its own player, set by the initialisation at i = 0 and replaced at
            // every third request that succeeds, so the uploads between go to the latest one.
            int64_t player = 0;
            for (int i = 0; i < 100000; ++i) {
                HttpReply r;
                std::string what;
                if (i % 3 == 0) {
                    what = "d" + std::to_string(t) + "_" + std::to_string(i);
                    r = client.Initialize(what);
                    if (r.status == 200 && r.json["ServerReturnCode"] == 0) player = r.json["playerId"];
                } else if (i % 3 == 1) {
                    // Names never repeat, so each acknowledged upload can be looked up by itself:
                    // thread 2 at i = 4 sends L1200004, and i stays below 100000, short of the
                    // next thread's range.
                    what = "L" + std::to_string(1000000 + t * 100000 + i);
                    r = client.ForPlayer("/updatePlayerProgress", player,
                                         {{"progress", R"([{"stepName":")" + what + R"(","stepCount":1,"stepDuration":1,"status":1}])"}});
                } else {
                    r = client.ForPlayer("/updateSession", player, {{"duration", std::to_string(i)}});
                }
                // No reply says nothing about whether the write was stored, so it is not recorded
                // as acknowledged.
                if (r.status == 0) return; // the server is gone
                if (r.status != 200 || r.json["ServerReturnCode"] != 0) continue;
                std::lock_guard lock(acked.mutex);
                if (i % 3 == 0) acked.devices.insert(what);
                else if (i % 3 == 1) acked.steps.insert(what);
                else acked.sessions.insert({player, i});
                ++count;
            }
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (count < 300 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // SIGKILL cannot be caught, so the server gets no chance to flush or finish anything, and the
    // clients are still sending when it lands.
    serve->Kill(SIGKILL);
    EXPECT_EQ(serve->Wait(), 128 + SIGKILL);
    // The threads use acked, count and client by reference and end at their first request without
    // a reply.
    for (auto& t : load) t.join();

    // It starts again on the same storage, and everything acknowledged is there.
    serve = std::make_unique<ServeProcess>(args);
    ASSERT_NE(serve->Port(), 0) << serve->FirstLine();
    const Client again{serve->Port(), game.id, game.secretKey};
    EXPECT_EQ(again.Initialize("after-restart").json["ServerReturnCode"], 0);

    std::set<std::string> steps, devices;
    std::set<std::pair<int64_t, int>> sessions;
    for (const auto& r : db->Run("SELECT step_name FROM progress")) steps.insert(r.Text(0));
    for (const auto& r : db->Run("SELECT device_id FROM players")) devices.insert(r.Text(0));
    for (const auto& r : db->Run("SELECT player_id, duration FROM sessions")) sessions.insert({r.Int(0), static_cast<int>(r.Int(1))});
    // The check runs one way only: a row may be there without an acknowledgement, when the kill
    // fell between the commit and the reply.
    for (const auto& s : acked.steps) EXPECT_TRUE(steps.count(s)) << "lost progress " << s;
    for (const auto& d : acked.devices) EXPECT_TRUE(devices.count(d)) << "lost player " << d;
    for (const auto& s : acked.sessions) EXPECT_TRUE(sessions.count(s)) << "lost session " << s.first << "/" << s.second;
    // Without this a load that got nothing acknowledged would pass, having nothing to lose.
    EXPECT_GE(acked.steps.size() + acked.sessions.size() + acked.devices.size(), 300u);
}

INSTANTIATE_TEST_SUITE_P(Backends, Fault, ::testing::Values("sqlite", "postgres"), [](const auto& info) { return info.param; });

} // namespace
