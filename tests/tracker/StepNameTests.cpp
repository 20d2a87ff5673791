// The step names a game may create: only its own pattern, only so many, and a flood of new names
// refused and counted while the dashboard's charts stay small.
#include <algorithm>

#include "TrackerTestSupport.h"
#include "tracker/Games.h"
#include "tracker/Stats.h"

using namespace TrackerTest;

namespace {

std::string Record(const std::string& step, int status, int count, int seconds) {
    return R"({"stepName":")" + step + R"(","stepCount":)" + std::to_string(count) + R"(,"stepDuration":)" + std::to_string(seconds) +
           R"(,"status":)" + std::to_string(status) + "}";
}

// `n` records of new levels from `first` on.
std::string Levels(int first, int n) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) out += (i ? "," : "") + Record("L" + std::to_string(first + i), 0, 1, 5);
    return out + "]";
}

class StepNames : public ::testing::TestWithParam<std::string> {
protected:
    void Start(size_t maxStepNames) {
        TRACKER_REQUIRE_BACKEND(GetParam());
        auto made = NewGameDatabase(dir.Path(), GetParam());
        url = made.url;
        db = std::move(made.db);
        const auto game = made.game;
        Tracker::ServerOptions o;
        o.db = url;
        o.ratePerAddress = 0;
        o.ratePerDevice = 0;
        o.maxStepNames = maxStepNames;
        server = std::make_unique<TestServer>(o);
        client = {server->port(), game.id, game.secretKey};
        player = client.Initialize("device-a").json.value("playerId", int64_t{0});
        ASSERT_NE(player, 0);
    }
    HttpReply Upload(const std::string& progress) { return client.ForPlayer("/updatePlayerProgress", player, {{"progress", progress}}); }
    int64_t Scalar(const std::string& sql) { return db->Run(sql, {client.gameId}).at(0).Int(0); }
    Json Stats() { return Tracker::GameStats(*db, *Tracker::FindGame(*db, std::to_string(client.gameId))); }

    TestSupport::TempDir dir{"tracker-test"};
    std::string url;
    std::unique_ptr<Tracker::Db> db;
    std::unique_ptr<TestServer> server;
    Client client{};
    int64_t player = 0;
};

TEST_P(StepNames, NamesOutsideTheGamesPatternAreRefusedAndCounted) {
    Start(1000);
    const std::vector<std::string> refused = {"Level1", "L01", "L0001", "L000", "l001", "GameStart2", "gamestart", "L 001", "L2147483648",
                                              "L00000000001", "L-01", "L1e3", " L001"};
    for (const std::string& name : refused) {
        // A good record beside it goes with the upload: nothing of a refused one is kept.
        const HttpReply r = Upload("[" + Record("L001", 1, 1, 9) + "," + Record(name, 0, 1, 5) + "]");
        EXPECT_EQ(r.status, 400) << name << ": " << r.body;
        EXPECT_EQ(r.json["ServerReturnCode"], 1) << name;
        EXPECT_NE(r.json.value("error", "").find("no step name"), std::string::npos) << r.body;
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM progress WHERE game_id = $1"), 0);
    for (const char* name : {"GameStart", "L001", "L012", "L999", "L1000", "L2147483647"})
        EXPECT_EQ(Upload("[" + Record(name, 1, 1, 3) + "]").json["ServerReturnCode"], 0) << name;
    const Json stats = Stats();
    EXPECT_EQ(stats["refused_progress_uploads"], refused.size());
    EXPECT_EQ(stats["step_names"], 6);
}

TEST_P(StepNames, AFloodOfNewNamesStopsAtTheGamesCapAndKnownNamesGoOn) {
    Start(30);
    std::vector<int> codes;
    for (int i = 0; i < 40; ++i) codes.push_back(Upload(Levels(1000 + i * 10, 10)).json.value("ServerReturnCode", 99));
    EXPECT_EQ(std::count(codes.begin(), codes.begin() + 3, 0), 3);       // 30 names fit
    EXPECT_EQ(std::count(codes.begin() + 3, codes.end(), 1), 37);        // then every new name is refused
    EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT step_name) FROM progress WHERE game_id = $1"), 30);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM step_names WHERE game_id = $1"), 30);
    // An upload with one new name among known ones is refused whole; known ones alone are taken.
    EXPECT_EQ(Upload("[" + Record("L1000", 1, 1, 1) + "," + Record("L5000", 1, 1, 1) + "]").json["ServerReturnCode"], 1);
    EXPECT_EQ(Upload(Levels(1010, 10)).json["ServerReturnCode"], 0);
    const Json stats = Stats();
    EXPECT_EQ(stats["step_names"], 30);
    EXPECT_EQ(stats["refused_progress_uploads"], 38);
    EXPECT_EQ(stats["funnel"].size(), 30u);
    // A server started anew knows the names from the database.
    server.reset();
    Tracker::ServerOptions o;
    o.db = url;
    o.ratePerAddress = 0;
    o.ratePerDevice = 0;
    o.maxStepNames = 30;
    server = std::make_unique<TestServer>(o);
    client.port = server->port();
    EXPECT_EQ(Upload(Levels(1000, 30)).json["ServerReturnCode"], 0);
    EXPECT_EQ(Upload(Levels(1030, 1)).json["ServerReturnCode"], 1);
}

TEST_P(StepNames, RecordsOfOneStepInOneUploadAddUp) {
    Start(1000);
    const HttpReply r = Upload("[" + Record("L002", 0, 2, 10) + "," + Record("L001", 1, 1, 4) + "," + Record("L002", 0, 3, 20) + "," +
                               Record("L002", 1, 1, 7) + "]");
    ASSERT_EQ(r.json["ServerReturnCode"], 0) << r.body;
    const auto rows = db->Run("SELECT step_name, status, step_count, step_duration FROM progress WHERE player_id = $1 "
                              "ORDER BY step_name, status",
                              {player});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].Text(0) + "/" + rows[1].Text(1) + "/" + rows[1].Text(2) + "/" + rows[1].Text(3), "L002/0/5/30");
    EXPECT_EQ(rows[2].Int(2), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, StepNames, ::testing::Values("sqlite", "postgres"), [](const auto& info) { return info.param; });

// Two thousand levels on the dashboard: every chart keeps its size.
TEST(StepNameCharts, EveryChartStaysBoundedWhateverTheData) {
    TestSupport::TempDir dir{"tracker-test"};
    const auto [url, db, game] = NewGameDatabase(dir.Path());
    Tracker::ServerOptions o;
    o.db = url;
    o.ratePerAddress = 0;
    o.ratePerDevice = 0;
    o.maxStepNames = 5000;
    TestServer server(o);
    const Client client{server.port(), game.id, game.secretKey};
    const int64_t player = client.Initialize("device-a").json["playerId"];
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(client.ForPlayer("/updatePlayerProgress", player, {{"progress", Levels(1000 + i * 500, 500)}}).json["ServerReturnCode"], 0);
    const Json stats = Tracker::GameStats(*db, *Tracker::FindGame(*db, "Roofshot"));
    ASSERT_EQ(stats["funnel"].size(), 2000u);
    const std::string page = Tracker::DashboardGamePage(stats);
    int charts = 0;
    for (size_t at = page.find("<svg"); at != std::string::npos; at = page.find("<svg", at + 1), ++charts) {
        const size_t end = page.find("</svg>", at);
        ASSERT_NE(end, std::string::npos);
        const std::string chart = page.substr(at, end - at);
        const size_t width = chart.find(" width=\"");
        ASSERT_NE(width, std::string::npos);
        EXPECT_LE(std::stoi(chart.substr(width + 8)), 2500) << "chart " << charts;
        size_t bars = 0;
        for (size_t r = chart.find("<rect"); r != std::string::npos; r = chart.find("<rect", r + 1)) ++bars;
        EXPECT_LE(bars, 120u) << "chart " << charts;
        EXPECT_LE(chart.size(), 60000u) << "chart " << charts;
    }
    EXPECT_EQ(charts, 9); // retention, daily players, levels, four breakdowns, session lengths, wins and losses
    EXPECT_NE(page.find("L1000 - L1033"), std::string::npos); // a bar stands for a run of levels
}

} // namespace
