// The directory of games the server checks each request against: requests read a snapshot and
// never the database; the snapshot is read again when due, and outlives a database that is down.
#include <atomic>
#include <thread>

#include "TrackerTestSupport.h"

using namespace TrackerTest;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// A database that can be switched off, counting what is asked of it.
struct Storage {
    std::string url;
    std::atomic<bool> down{false};
    std::atomic<int> opens{0}, statements{0};
};

class CountingDb final : public Tracker::Db {
public:
    CountingDb(std::unique_ptr<Tracker::Db> db, Storage& storage) : _db(std::move(db)), _storage(storage) {}
    Tracker::DbKind Kind() const override { return _db->Kind(); }
    void Script(const std::string& sql) override {
        Check();
        _db->Script(sql);
    }
    Tracker::Rows Run(const std::string& sql, const std::vector<Tracker::Value>& params) override {
        Check();
        return _db->Run(sql, params);
    }
    bool Healthy() const override { return !_storage.down; }

private:
    void Check() {
        ++_storage.statements;
        if (_storage.down) throw Tracker::DbError("connection lost");
    }
    std::unique_ptr<Tracker::Db> _db;
    Storage& _storage;
};

class Directory : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = NewGameDatabase(dir.Path());
        storage.url = made.url;
        admin = std::move(made.db);
        known = made.game.id;
    }
    std::unique_ptr<Tracker::GameDirectory> Make(std::chrono::milliseconds every) {
        return std::make_unique<Tracker::GameDirectory>(
            [this]() -> std::unique_ptr<Tracker::Db> {
                ++storage.opens;
                if (storage.down) throw Tracker::DbError("cannot connect");
                return std::make_unique<CountingDb>(Tracker::OpenDb(storage.url), storage);
            },
            every);
    }
    TestSupport::TempDir dir{"tracker-test"};
    Storage storage;
    std::unique_ptr<Tracker::Db> admin;
    int64_t known = 0;
};

TEST_F(Directory, FindAnswersFromTheSnapshotAndNeverTouchesTheDatabase) {
    auto games = Make(2000ms);
    EXPECT_EQ(storage.opens, 1);
    storage.statements = 0;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(games->Find(known));
        EXPECT_EQ(games->Find(known)->name, "Roofshot");
        EXPECT_FALSE(games->Find(known + 1 + i));
    }
    EXPECT_EQ(storage.opens, 1);
    EXPECT_EQ(storage.statements, 0);

    // Down: the refresh fails, the snapshot goes on serving, and Find still asks nothing of it.
    storage.down = true;
    const int64_t added = Tracker::AddGame(*admin, "Added", Json::object(), Json::object()).id;
    EXPECT_FALSE(games->Refresh());
    EXPECT_FALSE(games->Refresh()); // a new connection is tried each time
    EXPECT_EQ(storage.opens, 3);
    const int statements = storage.statements;
    ASSERT_TRUE(games->Find(known));
    EXPECT_FALSE(games->Find(added));
    EXPECT_EQ(storage.statements, statements);
    EXPECT_EQ(storage.opens, 3);

    // Up again: the game added meanwhile serves after the next refresh.
    storage.down = false;
    EXPECT_TRUE(games->Refresh());
    ASSERT_TRUE(games->Find(added));
    EXPECT_EQ(games->Find(added)->name, "Added");
    EXPECT_TRUE(games->Find(known));
}

TEST_F(Directory, ARefreshIsDueAfterTheIntervalAndAfterASecondForAnUnknownId) {
    auto games = Make(10s);
    const auto t0 = Clock::now();
    ASSERT_TRUE(games->Refresh(t0));
    EXPECT_FALSE(games->Due(t0 + 1s));
    EXPECT_TRUE(games->Due(t0 + 10s));

    // Any number of unknown ids bring it forward to one second after the last read, no sooner.
    for (int i = 0; i < 50; ++i) games->Find(known + 1 + i);
    EXPECT_FALSE(games->Due(t0 + 500ms));
    EXPECT_TRUE(games->Due(t0 + 1s));
    ASSERT_TRUE(games->Refresh(t0 + 1s));
    EXPECT_FALSE(games->Due(t0 + 2s)); // that read answered them
    games->Find(known);
    EXPECT_FALSE(games->Due(t0 + 5s)); // known ids never do

    // A failed read counts as an attempt: a database that is down is not asked again at once.
    storage.down = true;
    EXPECT_FALSE(games->Refresh(t0 + 11s));
    games->Find(known + 100);
    EXPECT_FALSE(games->Due(t0 + 11s + 500ms));
    EXPECT_TRUE(games->Due(t0 + 12s));
}

// The server's own timer: a game added by an admin command serves without a restart.
TEST(DirectoryInServer, AGameAddedWhileServingIsServedAfterTheRefresh) {
    TestSupport::TempDir dir{"tracker-test"};
    const auto [url, db, game] = NewGameDatabase(dir.Path());
    Tracker::ServerOptions o;
    o.db = url;
    o.gameRefresh = 50ms;
    o.ratePerAddress = 0;
    o.ratePerDevice = 0;
    TestServer server(o);
    const auto added = Tracker::AddGame(*db, "Added", Json::object(), Json::object());
    const Client client{server.port(), added.id, added.secretKey};
    HttpReply r;
    // Bounded: the refresh comes within a tick or two; the loop only waits for it.
    for (const auto deadline = Clock::now() + 20s; Clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
        r = client.Initialize("device-a");
        if (r.status != 403) break;
    }
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["ServerReturnCode"], 0);
}

} // namespace
