// The analytics against a small data set whose figures are worked out by hand: two cohorts with
// known returns, a level funnel, ad impressions and an A/B test with a known effect, on SQLite and
// on PostgreSQL.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <thread>

#include "TrackerTestSupport.h"
#include "tracker/Games.h"
#include "tracker/Stats.h"

using namespace TrackerTest;

namespace {

constexpr int64_t kDayMs = 86400000;

// The days of the data set: cohort A starts on day 0, cohort B on day 1, the A/B test's players on
// day 2; 60 days ago, so every return day has come.
struct KnownData {
    int64_t day0 = 0;
    int64_t testId = 0;
};

class Loader {
public:
    Loader(Tracker::Db& db, int64_t gameId) : _db(db), _game(gameId) {}

    int64_t Player(int64_t day, const std::string& version, int64_t platform, const std::string& os, const std::string& model,
                   std::optional<std::pair<int64_t, int64_t>> group = std::nullopt) {
        const std::string device = "device-" + std::to_string(++_devices);
        const int64_t id = _db.Run("INSERT INTO players (game_id, device_id, created_at, last_seen, starts, platform, device_os, device_model, "
                                   "client_version, ab_test_id, ab_test_group) VALUES ($1, $2, $3, $3, 1, $4, $5, $6, $7, $8, $9) RETURNING id",
                                   {_game, device, day * kDayMs + 3600000, platform, os, model, version,
                                    group ? Tracker::Value(group->first) : Tracker::Value(),
                                    group ? Tracker::Value(group->second) : Tracker::Value()})
                               .at(0)
                               .Int(0);
        Active(id, day);
        return id;
    }
    void Active(int64_t player, int64_t day) {
        _db.Run("INSERT INTO player_days (player_id, game_id, day) VALUES ($1, $2, $3)", {player, _game, day});
    }
    int64_t Session(int64_t player, int64_t day, int64_t seconds) {
        return _db.Run("INSERT INTO sessions (game_id, player_id, received_at, duration) VALUES ($1, $2, $3, $4) RETURNING id",
                       {_game, player, day * kDayMs + 7200000, seconds})
            .at(0)
            .Int(0);
    }
    void Impression(int64_t session, int64_t player, const std::string& network, const std::string& format, int64_t count, double revenue) {
        _db.Run("INSERT INTO impressions (session_id, player_id, network, format, watch_count, revenue) VALUES ($1, $2, $3, $4, $5, $6)",
                {session, player, network, format, count, revenue});
    }
    void Progress(int64_t player, const std::string& step, int64_t status, int64_t count, int64_t seconds) {
        _db.Run("INSERT INTO progress (game_id, player_id, step_name, status, step_count, step_duration) VALUES ($1, $2, $3, $4, $5, $6)",
                {_game, player, step, status, count, seconds});
    }

private:
    Tracker::Db& _db;
    int64_t _game;
    int _devices = 0;
};

KnownData LoadKnownData(Tracker::Db& db, int64_t gameId) {
    KnownData k;
    k.day0 = Tracker::NowMs() / kDayMs - 60;
    k.testId = Tracker::AddAbTest(db, gameId, "ButtonColour", {50, 50});
    Tracker::InTransaction(db, [&] {
        Loader l(db, gameId);
        const int64_t d = k.day0;
        // Cohort A: 10 players on day 0; 6 back on day 1, 3 on day 7, 1 on day 30.
        std::vector<int64_t> a;
        for (int i = 0; i < 10; ++i) a.push_back(l.Player(d, "1.0", 1, "Android 13", "Pixel 7"));
        for (int i = 0; i < 6; ++i) l.Active(a[i], d + 1);
        for (int i = 0; i < 3; ++i) l.Active(a[i], d + 7);
        l.Active(a[0], d + 30);
        // Cohort B: 4 players on day 1; 1 back on day 2.
        std::vector<int64_t> b;
        for (int i = 0; i < 4; ++i) b.push_back(l.Player(d + 1, "1.1", 2, "iOS 17", "iPhone14,2"));
        l.Active(b[0], d + 2);
        // Sessions: each of A one on day 0 (player 0 two), the six who came back one on day 1; each of
        // B one on day 1.
        std::vector<int64_t> firstSession;
        for (int i = 0; i < 10; ++i) firstSession.push_back(l.Session(a[i], d, 60));
        l.Session(a[0], d, 60);
        for (int i = 0; i < 6; ++i) l.Session(a[i], d + 1, 30);
        const int64_t bSession = l.Session(b[0], d + 1, 120);
        for (int i = 1; i < 4; ++i) l.Session(b[i], d + 1, 120);
        l.Impression(firstSession[0], a[0], "netA", "Rewarded Video", 2, 0.5);
        l.Impression(firstSession[1], a[1], "netA", "Banner", 3, 0.3);
        l.Impression(bSession, b[0], "netB", "=HYPERLINK(\"http://x\",\"y\")", 1, 1.0);
        // Levels of cohort A. L001: 8 of 10 win, after 0,0,1,1,2,3,0,0 losses; players 8 and 9 lose twice.
        const int losses1[] = {0, 0, 1, 1, 2, 3, 0, 0};
        for (int i = 0; i < 8; ++i) {
            l.Progress(a[i], "L001", 1, 1, 30);
            if (losses1[i]) l.Progress(a[i], "L001", 0, losses1[i], 20 * losses1[i]);
        }
        for (int i = 8; i < 10; ++i) l.Progress(a[i], "L001", 0, 2, 40);
        // L002: players 0..5 reach it; 0 and 1 win at once, 5 after two losses, 2 loses 4 times, 3 and 4 once.
        l.Progress(a[0], "L002", 1, 1, 60);
        l.Progress(a[1], "L002", 1, 1, 60);
        l.Progress(a[5], "L002", 1, 1, 60);
        l.Progress(a[5], "L002", 0, 2, 20);
        l.Progress(a[2], "L002", 0, 4, 40);
        l.Progress(a[3], "L002", 0, 1, 10);
        l.Progress(a[4], "L002", 0, 1, 10);
        // L003: players 0 and 1 win it at once.
        l.Progress(a[0], "L003", 1, 1, 100);
        l.Progress(a[1], "L003", 1, 1, 100);
        l.Progress(a[0], "GameStart", 1, 1, 5);
        // The A/B test's players, 100 a group on day 2: D1 40 against 60, D7 20 against 22; a session
        // each in the control, 1 or 3 (half each) in the variant; L001 won by 50 against 80.
        for (int64_t group : {1, 2}) {
            for (int i = 0; i < 100; ++i) {
                const int64_t p = l.Player(d + 2, "1.0", 1, "Android 13", "Pixel 8", std::make_pair(k.testId, group));
                if (i < (group == 1 ? 40 : 60)) l.Active(p, d + 3);
                if (i < (group == 1 ? 20 : 22)) l.Active(p, d + 9);
                const int sessions = group == 1 ? 1 : (i % 2 ? 3 : 1);
                for (int s = 0; s < sessions; ++s) l.Session(p, d + 2, 45);
                l.Progress(p, "L001", i < (group == 1 ? 50 : 80) ? 1 : 0, 1, 30);
            }
        }
    });
    Tracker::RebuildLevelRollup(db, gameId); // the records went in around the protocol
    return k;
}

const Json& RowWhere(const Json& table, const std::string& key, const Json& value) {
    static const Json none;
    for (const Json& r : table)
        if (r.value(key, Json()) == value) return r;
    return none;
}

class Analytics : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        TRACKER_REQUIRE_BACKEND(GetParam());
        base = NewGameDatabase(dir.Path(), GetParam());
        game = *Tracker::FindGame(*base.db, "Roofshot");
        known = LoadKnownData(*base.db, game.id);
        game = *Tracker::FindGame(*base.db, "Roofshot");
    }
    Json Stats(int64_t fromOffset, int64_t toOffset, const std::string& version = "") {
        return Tracker::GameStats(*base.db, game, Tracker::StatsFilter{known.day0 + fromOffset, known.day0 + toOffset, version});
    }
    std::string Day(int64_t offset) const { return Tracker::DayText(known.day0 + offset); }

    TestSupport::TempDir dir{"tracker-analytics"};
    GameDatabase base;
    Tracker::Game game;
    KnownData known;
};

struct Expect {
    const char* table;
    const char* keyColumn;
    Json key; // a day offset (number) where keyColumn is a day
    const char* column;
    Json value; // null: no value yet
};

void CheckCases(const Json& s, const std::vector<Expect>& cases, const std::function<std::string(int64_t)>& day) {
    for (const Expect& e : cases) {
        const Json key = e.key.is_number() && (std::string(e.keyColumn) == "day" || std::string(e.keyColumn) == "cohort")
                             ? Json(day(e.key.get<int64_t>()))
                             : e.key;
        const Json& row = RowWhere(s[e.table], e.keyColumn, key);
        ASSERT_FALSE(row.is_null()) << e.table << ": no row " << key.dump() << " in " << s[e.table].dump();
        const Json got = row.value(e.column, Json());
        if (e.value.is_number_float()) {
            ASSERT_TRUE(got.is_number()) << e.table << " " << key.dump() << " " << e.column << ": " << got.dump();
            EXPECT_NEAR(got.get<double>(), e.value.get<double>(), 1e-4) << e.table << " " << key.dump() << " " << e.column;
        } else {
            EXPECT_EQ(got, e.value) << e.table << " " << key.dump() << " " << e.column;
        }
    }
}

TEST_P(Analytics, RetentionSessionsAndAdsMatchTheFiguresWorkedOutByHand) {
    const Json s = Stats(0, 2);
    ASSERT_EQ(s["retention"].size(), 3u) << s["retention"].dump();
    CheckCases(s,
               {
                   {"retention", "cohort", 0, "new_players", 10},
                   {"retention", "cohort", 0, "d1", 0.6},
                   {"retention", "cohort", 0, "d7", 0.3},
                   {"retention", "cohort", 0, "d30", 0.1},
                   {"retention", "cohort", 1, "new_players", 4},
                   {"retention", "cohort", 1, "d1", 0.25},
                   {"retention", "cohort", 1, "d7", 0.0},
                   {"retention", "cohort", 2, "new_players", 200},
                   {"retention", "cohort", 2, "d1_returned", 100},
                   {"retention", "cohort", 2, "d7", 0.21},
                   {"daily_active_players", "day", 0, "players", 10},
                   {"daily_active_players", "day", 1, "players", 10},
                   {"daily_active_players", "day", 2, "players", 201},
                   {"sessions_per_day", "day", 0, "sessions", 11},
                   {"sessions_per_day", "day", 0, "players", 10},
                   {"sessions_per_day", "day", 0, "sessions_per_player", 1.1},
                   {"sessions_per_day", "day", 1, "sessions", 10},
                   {"sessions_per_day", "day", 2, "sessions", 300},
                   {"sessions_per_day", "day", 2, "sessions_per_player", 1.5},
                   {"sessions_per_day", "day", 0, "impressions", 5},
                   {"sessions_per_day", "day", 0, "revenue", 0.8},
                   {"sessions_per_day", "day", 0, "revenue_per_player", 0.08},
                   {"sessions_per_day", "day", 1, "revenue", 1.0},
                   {"ads_by_network", "format", "Banner", "impressions", 3},
                   {"ads_by_network", "format", "Rewarded Video", "revenue", 0.5},
                   {"ads_by_network", "network", "netB", "players", 1},
               },
               [&](int64_t o) { return Day(o); });
}

TEST_P(Analytics, KeyFiguresCoverTheChosenDaysAgainstThoseBefore) {
    const Json s = Stats(0, 1);
    const Json& cards = s["key_figures"];
    CheckCases(s,
               {
                   {"key_figures", "figure", "daily_players", "value", 10.0},
                   {"key_figures", "figure", "new_players", "value", 14},
                   {"key_figures", "figure", "d1_retention", "value", 0.5},
                   {"key_figures", "figure", "sessions_per_player", "value", 1.05},
                   {"key_figures", "figure", "revenue", "value", 1.8},
                   {"key_figures", "figure", "new_players", "previous", 0},
                   {"key_figures", "figure", "new_players", "change", nullptr},
               },
               [&](int64_t o) { return Day(o); });
    // Days 2 and 3 against 0 and 1: 200 new players against 14.
    const Json later = Stats(2, 3);
    EXPECT_NEAR(RowWhere(later["key_figures"], "figure", "new_players")["change"].get<double>(), (200.0 - 14.0) / 14.0, 1e-9);
    EXPECT_EQ(cards.size(), 5u);
}

TEST_P(Analytics, TheLevelFunnelShowsReachCompletionDropOffAndMedians) {
    const Json s = Stats(0, 1); // cohorts A and B: the A/B test's players start on day 2
    ASSERT_EQ(s["levels"].size(), 3u) << s["levels"].dump();
    CheckCases(s,
               {
                   {"levels", "level", "L001", "reached", 10},
                   {"levels", "level", "L001", "completed", 8},
                   {"levels", "level", "L001", "completion_rate", 0.8},
                   {"levels", "level", "L001", "drop_off", 0.4},
                   {"levels", "level", "L001", "median_attempts", 1.5},
                   {"levels", "level", "L001", "median_seconds", 40.0},
                   {"levels", "level", "L001", "hardest", true},
                   {"levels", "level", "L002", "reached", 6},
                   {"levels", "level", "L002", "completion_rate", 0.5},
                   {"levels", "level", "L002", "drop_off", 4.0 / 6.0},
                   {"levels", "level", "L002", "median_attempts", 1.0},
                   {"levels", "level", "L002", "median_seconds", 50.0},
                   {"levels", "level", "L002", "hardest", true},
                   {"levels", "level", "L003", "completion_rate", 1.0},
                   {"levels", "level", "L003", "drop_off", nullptr},
                   {"levels", "level", "L003", "median_seconds", 100.0},
                   {"levels", "level", "L003", "hardest", false},
               },
               [&](int64_t o) { return Day(o); });
}

TEST_P(Analytics, TheAbTestShowsItsEffectWithAnIntervalAndTheSampleItNeeds) {
    const Json s = Stats(2, 2);
    const Json& rows = s["ab_outcomes"];
    ASSERT_EQ(rows.size(), 2u) << rows.dump();
    const Json& control = rows[0];
    const Json& variant = rows[1];
    EXPECT_EQ(control["control"], true);
    EXPECT_EQ(control["players"], 100);
    EXPECT_NEAR(control["d1"].get<double>(), 0.4, 1e-9);
    EXPECT_EQ(variant["players"], 100);
    struct Case {
        const char* column;
        double value;
    };
    // diff = 0.2, se = sqrt(0.24/100 + 0.24/100); n = (1.959964 + 0.841621)^2 * 0.48 / 0.2^2
    // D7: 0.22 - 0.2, se = sqrt(0.16/100 + 0.1716/100); sessions: 2 - 1, variance 100/99 against 0.
    for (const Case& c : std::vector<Case>{{"d1", 0.6},
                                           {"d1_diff", 0.2},
                                           {"d1_low", 0.0642097},
                                           {"d1_high", 0.3357903},
                                           {"d1_needed", 95},
                                           {"d7_diff", 0.02},
                                           {"d7_low", -0.0928640},
                                           {"d7_high", 0.1328640},
                                           {"d7_needed", 6507},
                                           {"sessions_per_player", 2.0},
                                           {"sessions_diff", 1.0},
                                           {"sessions_low", 0.8030162},
                                           {"sessions_high", 1.1969838},
                                           {"sessions_needed", 8}}) {
        ASSERT_TRUE(variant[c.column].is_number()) << c.column << " " << variant.dump();
        EXPECT_NEAR(variant[c.column].get<double>(), c.value, 1e-6) << c.column;
    }
    EXPECT_EQ(variant["d1_verdict"], "significant: higher than the control");
    EXPECT_EQ(variant["d7_verdict"], "not yet significant (about 6507 players a group needed)");
    EXPECT_EQ(variant["sessions_verdict"], "significant: higher than the control");
    const Json& funnel = s["ab_funnel"];
    ASSERT_EQ(funnel.size(), 2u) << funnel.dump();
    EXPECT_EQ(funnel[0]["completed"], 50);
    EXPECT_EQ(funnel[1]["completed"], 80);
    EXPECT_EQ(funnel[1]["reached"], 100);
}

TEST_P(Analytics, AClientVersionAndTheDaysNarrowEveryTable) {
    const Json s = Stats(0, 2, "1.1"); // cohort B only
    ASSERT_EQ(s["retention"].size(), 1u);
    EXPECT_EQ(s["retention"][0]["cohort"], Day(1));
    EXPECT_EQ(s["sessions_per_day"].size(), 1u);
    EXPECT_EQ(s["sessions_per_day"][0]["sessions"], 4);
    EXPECT_TRUE(s["levels"].empty());
    EXPECT_EQ(s["ab_outcomes"][0]["players"], 0);
    ASSERT_EQ(s["ads_by_network"].size(), 1u);
    EXPECT_EQ(s["ads_by_network"][0]["network"], "netB");
    ASSERT_EQ(s["breakdown_client_version"].size(), 1u);
    EXPECT_EQ(s["breakdown_client_version"][0]["value"], "1.1");
    const Json all = Stats(0, 1);
    CheckCases(all,
               {
                   {"breakdown_platform", "value", "1", "players", 10},
                   {"breakdown_platform", "value", "1", "sessions", 17},
                   {"breakdown_platform", "value", "2", "sessions_per_player", 1.0},
                   {"breakdown_os", "value", "iOS 17", "players", 4},
                   {"breakdown_device_model", "value", "Pixel 7", "players", 10},
                   {"breakdown_client_version", "value", "1.0", "sessions", 17},
               },
               [&](int64_t o) { return Day(o); });
    EXPECT_TRUE(Stats(-30, -1)["retention"].empty());
}

TEST_P(Analytics, EveryTableExportsAsCsvWithFormulasDisarmed) {
    const Json s = Stats(0, 2);
    for (const Tracker::StatsTable& t : Tracker::StatsTables()) {
        const std::string csv = Tracker::TableCsv(s, t);
        size_t lines = 0;
        for (char c : csv) lines += c == '\n';
        EXPECT_EQ(lines, 1 + s.value(t.name, Json::array()).size()) << t.name;
    }
    const std::string ads = Tracker::TableCsv(s, *Tracker::FindStatsTable("ads_by_network"));
    EXPECT_EQ(ads.substr(0, ads.find("\r\n")), "network,format,impressions,revenue,players,revenue_per_player");
    EXPECT_NE(ads.find("netB,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",1,1.0,1,1.0\r\n"), std::string::npos) << ads;
}


// The roll-up kept as uploads arrive reads as one counted afresh from the records, through a new
// client version, an A/B test that starts, a player forgotten and a fold.
TEST_P(Analytics, TheRollUpKeptAsUploadsArriveMatchesOneCountedAfresh) {
    TestSupport::TempDir serverDir{"tracker-analytics-live"};
    GameDatabase live = NewGameDatabase(serverDir.Path(), GetParam());
    Tracker::ServerOptions o;
    o.db = live.url;
    o.ratePerAddress = 0;
    o.ratePerDevice = 0;
    auto server = std::make_unique<TestServer>(o);
    Client client{server->port(), live.game.id, live.game.secretKey};
    auto upload = [&](int64_t player, const std::string& step, int status, int count, int seconds) {
        const std::string batch = R"([{"stepName":")" + step + R"(","stepCount":)" + std::to_string(count) + R"(,"stepDuration":)" +
                                  std::to_string(seconds) + R"(,"status":)" + std::to_string(status) + "}]";
        ASSERT_EQ(client.ForPlayer("/updatePlayerProgress", player, {{"progress", batch}}).json["ServerReturnCode"], 0);
    };
    std::vector<int64_t> players;
    for (int d = 0; d < 6; ++d)
        players.push_back(client.Initialize("device-" + std::to_string(d), {{"clientVersion", "1.0"}}).json["playerId"]);
    for (size_t i = 0; i < players.size(); ++i) {
        upload(players[i], "L001", 0, static_cast<int>(i % 3) + 1, 20 + static_cast<int>(i) * 70);
        if (i % 2 == 0) upload(players[i], "L001", 1, 1, 30);
        upload(players[i], "L002", static_cast<int>(i % 2), 1, 500 + static_cast<int>(i));
    }
    upload(players[0], "GameStart", 1, 1, 5);
    upload(players[0], "L001", 0, 2, 10); // a loss after the win
    auto figures = [&](Tracker::Db& db) {
        const Tracker::Game g = *Tracker::FindGame(db, "Roofshot");
        const int64_t today = Tracker::NowMs() / kDayMs;
        Json all = Json::object();
        for (const std::string version : {"", "1.0", "1.1"}) {
            const Json s = Tracker::GameStats(db, g, Tracker::StatsFilter{today - 1, today, version});
            for (const char* table : {"levels", "ab_funnel", "funnel", "progress"}) all[version + "/" + table] = s[table];
        }
        return all;
    };
    auto same = [&](const char* when) {
        const Json kept = figures(*live.db);
        Tracker::RebuildLevelRollup(*live.db, live.game.id);
        EXPECT_EQ(kept, figures(*live.db)) << when;
    };
    same("after the uploads");
    ASSERT_FALSE(figures(*live.db)["/levels"].empty());
    client.Initialize("device-1", {{"clientVersion", "1.1"}});
    same("after a new client version");
    Tracker::AddAbTest(*live.db, live.game.id, "Colour", {50, 50});
    server.reset(); // a server started now knows the test
    server = std::make_unique<TestServer>(o);
    client.port = server->port();
    for (int d = 0; d < 3; ++d) client.Initialize("device-" + std::to_string(d), {{"clientVersion", "1.1"}});
    same("after an A/B test started");
    EXPECT_FALSE(figures(*live.db)["1.1/ab_funnel"].empty());
    EXPECT_EQ(Tracker::ForgetPlayer(*live.db, "device-2", std::nullopt), 1);
    same("after a player was forgotten");
    const Json before = figures(*live.db);
    Tracker::FoldLevelRollup(*live.db, live.game.id);
    EXPECT_EQ(before, figures(*live.db));
    EXPECT_EQ(live.db->Run("SELECT COUNT(*) FROM level_rollup WHERE folded = 0").at(0).Int(0), 0);
}

// A serving tracker adds the roll-up's new rows up on its own, a dashboard opened or not, and the
// figures read the same before and after.
TEST_P(Analytics, AServingTrackerAddsTheRollUpUpWithoutADashboard) {
    TestSupport::TempDir serverDir{"tracker-analytics-fold"};
    GameDatabase live = NewGameDatabase(serverDir.Path(), GetParam());
    Tracker::ServerOptions o;
    o.db = live.url;
    o.ratePerAddress = 0;
    o.ratePerDevice = 0;
    o.gameRefresh = std::chrono::milliseconds(10);
    o.rollupFold = std::chrono::milliseconds(50);
    TestServer server(o);
    Client client{server.port(), live.game.id, live.game.secretKey};
    for (int d = 0; d < 4; ++d) {
        const int64_t player = client.Initialize("device-" + std::to_string(d)).json["playerId"];
        for (int status : {0, 1})
            ASSERT_EQ(client.ForPlayer("/updatePlayerProgress", player,
                                       {{"progress", R"([{"stepName":"L001","stepCount":1,"stepDuration":30,"status":)" +
                                                         std::to_string(status) + "}]"}})
                          .json["ServerReturnCode"],
                      0);
    }
    auto unfolded = [&] {
        return live.db->Run("SELECT COUNT(*) FROM level_rollup WHERE game_id = $1 AND folded = 0", {live.game.id})[0].Int(0);
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (unfolded() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(unfolded(), 0) << "the new rows were never added up";
    const Tracker::Game g = *Tracker::FindGame(*live.db, "Roofshot");
    const int64_t today = Tracker::NowMs() / kDayMs;
    const Json folded = Tracker::GameStats(*live.db, g, Tracker::StatsFilter{today - 1, today, ""})["levels"];
    ASSERT_FALSE(folded.empty());
    Tracker::RebuildLevelRollup(*live.db, live.game.id);
    EXPECT_EQ(folded, Tracker::GameStats(*live.db, g, Tracker::StatsFilter{today - 1, today, ""})["levels"]);
}

// The page in headless Chromium: the known figures are on it, as text a person reads; its
// pictures go to ROOFSHOT_DASHBOARD_SHOTS when that names a folder.
TEST(AnalyticsBrowser, ThePageShowsTheKnownFiguresAndItsDownloadsServeTheTables) {
    const std::string chromium = FindChromium();
    if (chromium.empty()) ROOFSHOT_SKIP_UNLESS_STRICT() << "Chromium not installed (scripts/bootstrap installs it)";
    TestSupport::TempDir dir{"tracker-analytics-browser"};
    GameDatabase g = NewGameDatabase(dir.Path());
    const KnownData known = LoadKnownData(*g.db, g.game.id);
    Tracker::ServerOptions o;
    o.db = g.url;
    o.adminToken = "analytics-test-admin-token";
    o.ratePerAddress = 0;
    o.ratePerDevice = 0;
    TestServer server(o);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    const std::string page = "/dashboard/game/" + std::to_string(g.game.id);
    const std::string days = "from=" + Tracker::DayText(known.day0) + "&to=" + Tracker::DayText(known.day0 + 2);

    std::vector<std::string> args = HeadlessChromium(chromium, dir.Path() / "profile");
    args.push_back("--dump-dom");
    args.push_back(base + page + "?token=analytics-test-admin-token&" + days);
    const CommandResult r = RunCommand(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string& dom = r.out;
    auto cell = [&](const std::string& attribute, size_t from = 0) {
        std::smatch m;
        const std::string tail = dom.substr(std::min(from, dom.size()));
        return std::regex_search(tail, m, std::regex(attribute + "\"[^>]*>([^<]*)<")) ? m[1].str() : "(missing)";
    };
    EXPECT_EQ(cell("data-figure=\"new_players"), "214");
    EXPECT_EQ(cell("data-figure=\"revenue"), "1.80");
    const size_t retention = dom.find("<table id=\"retention\"");
    ASSERT_NE(retention, std::string::npos) << dom.substr(0, 3000);
    EXPECT_EQ(cell("data-col=\"d1", retention), "60.0%");
    EXPECT_EQ(cell("data-col=\"d30", retention), "10.0%");
    const size_t levels = dom.find("<table id=\"levels\"");
    ASSERT_NE(levels, std::string::npos);
    EXPECT_NE(dom.find("<tr class=\"hardest\"><td data-col=\"level\">L001", levels), std::string::npos);
    const size_t ab = dom.find("<table id=\"ab_outcomes\"");
    ASSERT_NE(ab, std::string::npos);
    EXPECT_NE(dom.find("significant: higher than the control", ab), std::string::npos);
    EXPECT_NE(dom.find("not yet significant (about 6507 players a group needed)", ab), std::string::npos);
    EXPECT_NE(dom.find("&amp;to="), std::string::npos); // the downloads keep the days

    // A download is the table of the page, for the same days.
    const std::map<std::string, std::string> auth = {{"Authorization", "Bearer analytics-test-admin-token"}};
    const HttpReply csv = Get(server.port(), page + "/export/levels.csv?" + days, auth);
    ASSERT_EQ(csv.status, 200);
    EXPECT_EQ(csv.headers.at("content-type"), "text/csv; charset=utf-8");
    EXPECT_NE(csv.headers.at("content-disposition").find("attachment"), std::string::npos);
    EXPECT_NE(csv.body.find("\r\nL002,6,3,0.5,"), std::string::npos) << csv.body;
    const HttpReply json = Get(server.port(), page + "/export/ab_outcomes.json?" + days, auth);
    ASSERT_EQ(json.status, 200);
    EXPECT_EQ(json.json.size(), 2u);
    EXPECT_EQ(Get(server.port(), page + "/export/nosuch.csv", auth).status, 404);
    EXPECT_EQ(Get(server.port(), page + "/export/levels.exe", auth).status, 404);
    EXPECT_EQ(Get(server.port(), page + "?from=2027-02-30", auth).status, 400);
    EXPECT_EQ(Get(server.port(), page + "/export/levels.csv", {}).status, 401);

    if (const char* shots = std::getenv("ROOFSHOT_DASHBOARD_SHOTS"); shots && *shots) {
        for (const auto& [name, size] : std::vector<std::pair<std::string, std::string>>{{"dashboard-wide.png", "1500,2600"},
                                                                                           {"dashboard-narrow.png", "820,2200"}}) {
            std::vector<std::string> shot = HeadlessChromium(chromium, dir.Path() / "profile");
            shot.push_back("--hide-scrollbars");
            shot.push_back("--window-size=" + size);
            shot.push_back("--screenshot=" + (std::filesystem::path(shots) / name).string());
            shot.push_back(base + page + "?token=analytics-test-admin-token&" + days);
            EXPECT_EQ(RunCommand(shot).exitCode, 0) << name;
        }
    }
}

// The ads of a range are read by the ids of its sessions: sessions of another game and of other
// days whose ids fall between them, and a late session whose id comes after later days', count
// where they belong and nowhere else.
TEST_P(Analytics, AdsCountOnlyTheGameAndTheDaysTheirSessionsBelongTo) {
    const int64_t other = Tracker::AddGame(*base.db, "Other", Json::object(), Json::object()).id;
    Tracker::InTransaction(*base.db, [&] {
        Loader mine(*base.db, game.id), theirs(*base.db, other);
        const int64_t d = known.day0;
        const int64_t them = theirs.Player(d, "1.0", 1, "Android 13", "Pixel 7");
        const int64_t me = base.db->Run("SELECT MIN(id) FROM players WHERE game_id = $1", {game.id}).at(0).Int(0); // on day 0
        theirs.Impression(theirs.Session(them, d, 60), them, "netA", "Banner", 7, 7.0);
        mine.Impression(mine.Session(me, d + 5, 60), me, "netA", "Banner", 11, 11.0);
        theirs.Impression(theirs.Session(them, d, 60), them, "netA", "Banner", 13, 13.0);
        mine.Impression(mine.Session(me, d, 60), me, "netC", "Banner", 17, 17.0); // day 0's, reported after day 5's
    });
    const Json s = Stats(0, 1);
    CheckCases(s,
               {
                   {"sessions_per_day", "day", 0, "impressions", 5 + 17},
                   {"sessions_per_day", "day", 0, "revenue", 0.8 + 17.0},
                   {"ads_by_network", "format", "Banner", "impressions", 3}, // netA's, the first row
                   {"ads_by_network", "network", "netC", "impressions", 17},
                   {"ads_by_network", "network", "netC", "revenue", 17.0},
               },
               [&](int64_t o) { return Day(o); });
    EXPECT_TRUE(RowWhere(Stats(5, 5)["ads_by_network"], "network", "netA")["impressions"] == 11) << Stats(5, 5).dump();
    EXPECT_TRUE(Stats(40, 41)["ads_by_network"].empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, Analytics, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

TEST(AnalyticsCsv, CellsAreQuotedAndFormulasGetALeadingQuote) {
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},        {"=1+2", "'=1+2"},         {"+1", "'+1"},         {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"}, {"\tx", "'\tx"},           {"a,b", "\"a,b\""},    {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""}, {"=a,b", "\"'=a,b\""}, {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Tracker::CsvCell(in), out) << in;
}

TEST(AnalyticsFilter, DaysAreReadStrictlyAndBadOnesNamed) {
    EXPECT_EQ(Tracker::ParseDay("1970-01-02"), 1);
    EXPECT_EQ(Tracker::DayText(*Tracker::ParseDay("2027-01-04")), "2027-01-04");
    for (const char* bad : {"2027-02-30", "2027-1-04", "27-01-04", "2027-01-04x", "", "1969-12-31", "2027-13-01"})
        EXPECT_FALSE(Tracker::ParseDay(bad)) << bad;
    const Tracker::StatsFilter f = Tracker::StatsFilterOf("2027-01-01", "2027-01-07", 30, "1.2");
    EXPECT_EQ(f.toDay - f.fromDay, 6);
    EXPECT_EQ(f.Previous().toDay, f.fromDay - 1);
    EXPECT_EQ(f.Previous().fromDay, f.fromDay - 7);
    EXPECT_EQ(Tracker::StatsFilterOf("", "2027-01-07", 7, "").fromDay, *Tracker::ParseDay("2027-01-01"));
    EXPECT_THROW(Tracker::StatsFilterOf("2027-01-08", "2027-01-07", 30, ""), std::invalid_argument);
    EXPECT_THROW(Tracker::StatsFilterOf("soon", "", 30, ""), std::invalid_argument);
    EXPECT_THROW(Tracker::StatsFilterOf("", "", 30, std::string(33, 'v')), std::invalid_argument);
}

TEST(AnalyticsMath, MediansAndDifferences) {
    EXPECT_EQ(Tracker::MedianOf({}), 0);
    EXPECT_EQ(Tracker::MedianOf({{3, 1}, {1, 1}, {2, 1}}), 2);
    EXPECT_EQ(Tracker::MedianOf({{1, 4}, {2, 2}, {3, 1}, {4, 1}}), 1.5);
    EXPECT_FALSE(Tracker::ShareDifference(1, 1, 1, 10)); // one player in the control: nothing to say
    const auto same = Tracker::ShareDifference(30, 100, 30, 100);
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->significant);
    EXPECT_FALSE(same->needed);
    const auto lower = Tracker::ShareDifference(60, 100, 40, 100);
    ASSERT_TRUE(lower);
    EXPECT_TRUE(lower->significant);
    EXPECT_LT(lower->high, 0);
}

TEST(AnalyticsCommand, StatsExportsATableAndRefusesABadDay) {
    TestSupport::TempDir dir{"tracker-analytics-cli"};
    GameDatabase g = NewGameDatabase(dir.Path());
    LoadKnownData(*g.db, g.game.id);
    const int64_t day0 = Tracker::NowMs() / kDayMs - 60;
    const std::string from = Tracker::DayText(day0), to = Tracker::DayText(day0 + 1);
    CommandResult r = RunTracker({"stats", "Roofshot", "--db", g.url, "--from", from, "--to", to, "--csv", "levels"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find("\r\n")),
              "level,reached,completed,completion_rate,drop_off,median_attempts,median_seconds,hardest");
    EXPECT_NE(r.out.find("L002,6,3,0.5,"), std::string::npos) << r.out;
    r = RunTracker({"stats", "Roofshot", "--db", g.url, "--from", from, "--to", to, "--table", "retention"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out).size(), 2u);
    r = RunTracker({"stats", "Roofshot", "--db", g.url, "--from", from, "--to", to});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Level funnel:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Ad impressions by network and format:"), std::string::npos);
    EXPECT_NE(r.out.find("Rewarded Video"), std::string::npos);
    r = RunTracker({"stats", "Roofshot", "--db", g.url, "--from", "2027-02-30"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("2027-02-30"), std::string::npos) << r.err;
    r = RunTracker({"stats", "Roofshot", "--db", g.url, "--csv", "nosuch"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("retention"), std::string::npos) << r.err;
}

} // namespace
