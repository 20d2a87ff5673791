// Every path of the protocol over real HTTP on loopback, against SQLite and PostgreSQL alike.
#include <chrono>

#include "TrackerTestSupport.h"
#include "tracker/Games.h"
#include "tracker/Stats.h"

using namespace TrackerTest;

namespace {

class Protocol : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        TRACKER_REQUIRE_BACKEND(GetParam());
        url = NewDatabase(GetParam(), dir.Path());
        db = Tracker::OpenDb(url);
        Tracker::Migrate(*db);
        const auto game = Tracker::AddGame(*db, "Roofshot", Json::object(), {{"difficulty", 3}});
        Tracker::ServerOptions o;
        o.db = url;
        o.ratePerAddress = 0;
        o.ratePerDevice = 0;
        server = std::make_unique<TestServer>(o);
        client = {server->port(), game.id, game.secretKey};
    }

    int64_t PlayerOf(const std::string& device) {
        const HttpReply r = client.Initialize(device);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json.value("playerId", int64_t{0});
    }

    // Every stored row, in a stable order: equal snapshots mean nothing was written.
    std::string Snapshot() {
        std::string out;
        for (const char* table : {"players", "player_days", "sessions", "impressions", "progress", "performance_reports", "quality_votes"}) {
            out += std::string(table) + ":";
            for (const auto& row : db->Run(std::string("SELECT * FROM ") + table + " ORDER BY 1, 2, 3")) {
                for (size_t i = 0; i < row.cols.size(); ++i) out += row.Text(i) + "|";
                out += "\n";
            }
        }
        return out;
    }

    Json Stats() { return Tracker::GameStats(*db, *Tracker::FindGame(*db, std::to_string(client.gameId))); }

    TestSupport::TempDir dir{"tracker-test"};
    std::string url;
    std::unique_ptr<Tracker::Db> db;
    std::unique_ptr<TestServer> server;
    Client client{};
};

TEST_P(Protocol, InitializeGivesEachDeviceOnePlayerAndTheGamesSettings) {
    const HttpReply first = client.Initialize("device-a");
    ASSERT_EQ(first.status, 200) << first.body;
    const Json& r = first.json;
    EXPECT_EQ(r["ServerReturnCode"], 0);
    ASSERT_TRUE(r["playerId"].is_number_integer());
    EXPECT_NE(r["playerId"].get<int64_t>(), 0);
    ASSERT_TRUE(r["gameSettings"].is_string());
    const Json gameSettings = Json::parse(r["gameSettings"].get<std::string>());
    EXPECT_EQ(gameSettings["trackProgress"], true);
    ASSERT_TRUE(r["settings"].is_string());
    EXPECT_EQ(Json::parse(r["settings"].get<std::string>()), (Json{{"difficulty", 3}}));
    const int64_t now = Tracker::NowMs();
    EXPECT_NEAR(static_cast<double>(r["serverTime"].get<int64_t>()), static_cast<double>(now), 60000.0);
    EXPECT_FALSE(r.contains("abTestId"));
    EXPECT_FALSE(r.contains("qualitySetting"));

    EXPECT_EQ(PlayerOf("device-a"), r["playerId"].get<int64_t>());
    EXPECT_NE(PlayerOf("device-b"), r["playerId"].get<int64_t>());
    EXPECT_EQ(Stats()["players"], 2);
}

TEST_P(Protocol, InitializeServesTheAbGroupItsOverridesAndTheModelsQuality) {
    const int64_t test = Tracker::AddAbTest(*db, client.gameId, "speed", {1, 1});
    Tracker::SetAbGroupSettings(*db, test, 2, Json{{"appStoreId", "B"}}, Json{{"difficulty", 5}});
    ASSERT_TRUE(server->server->RefreshGames());
    std::map<int64_t, int> groupOf;
    for (int i = 0; i < 20; ++i) {
        const HttpReply r = client.Initialize("device-" + std::to_string(i));
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.json["abTestId"], test);
        const int group = r.json["abTestGroup"].get<int>();
        groupOf[r.json["playerId"].get<int64_t>()] = group;
        const Json settings = Json::parse(r.json["settings"].get<std::string>());
        const Json gameSettings = Json::parse(r.json["gameSettings"].get<std::string>());
        EXPECT_EQ(settings["difficulty"], group == 2 ? 5 : 3);
        EXPECT_EQ(gameSettings.value("appStoreId", ""), group == 2 ? "B" : "");
        EXPECT_EQ(gameSettings["trackProgress"], true); // the game's own settings stay under the group's
    }
    std::set<int> groups;
    for (auto& [player, group] : groupOf) groups.insert(group);
    EXPECT_EQ(groups, (std::set<int>{1, 2}));
    // The same player lands in the same group on every start.
    const HttpReply again = client.Initialize("device-7");
    EXPECT_EQ(again.json["abTestGroup"], groupOf[again.json["playerId"].get<int64_t>()]);

    for (const char* quality : {"4", "9", "7"})
        ASSERT_EQ(client.Send("/performance", {{"deviceModel", "Pixel 7"}, {"deviceOs", "Android OS 13"}, {"qualitySetting", quality},
                                               {"initialFps", "30"}, {"finalFps", "58"}})
                      .json["ServerReturnCode"],
                  0);
    EXPECT_EQ(client.Initialize("device-a").json["qualitySetting"], 7);
    EXPECT_FALSE(client.Initialize("device-c", {{"deviceModel", "Other"}}).json.contains("qualitySetting"));
}

TEST_P(Protocol, EveryReportIsStored) {
    const int64_t player = PlayerOf("device-a");
    auto ok = [&](const std::string& path, const Fields& fields) {
        const HttpReply r = client.ForPlayer(path, player, fields);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        EXPECT_EQ(r.json["ServerReturnCode"], 0) << path;
    };
    ok("/updateSession", {{"duration", "42"}, {"rewardedWatched", "0"}, {"interstitialWatched", "2"}, {"bannerWatched", "1"}});
    ok("/updateSession",
       {{"duration", "20"},
        {"impressionData", R"({"impressionDataList":[{"n":"NaN","g":null,"f":"Banner","c":2,"r":0.5,"v":null}]})"}});
    ok("/updatePlayerPushAttributes", {{"pushToken", "token-1"}});
    ok("/updatePlayerAbTestAttributes", {{"abTestId", "4"}, {"abTestGroup", "2"}});
    ok("/updatePlayerAdvertiserId", {{"advertiserId", "ad-1"}});
    const std::string batch = R"([{"stepName":"GameStart","stepCount":1,"stepDuration":42,"status":1},)"
                              R"({"stepName":"L001","stepCount":2,"stepDuration":30,"status":0}])";
    ok("/updatePlayerProgress", {{"progress", batch}});
    ok("/updatePlayerProgress", {{"progress", R"([{"stepName":"L001","stepCount":1,"stepDuration":12,"status":0},)"
                                              R"({"stepName":"L001","stepCount":1,"stepDuration":25,"status":1}])"}});
    const HttpReply perf = client.Send("/performance", {{"deviceModel", "Pixel 7"}, {"deviceOs", "Android OS 13"},
                                                         {"qualitySetting", "6"}, {"initialFps", "-1"}, {"finalFps", "31"}});
    EXPECT_EQ(perf.json["ServerReturnCode"], 0);

    const auto p = db->Run("SELECT push_token, advertiser_id, reported_ab_test_id, reported_ab_test_group FROM players WHERE id = $1",
                           {player});
    EXPECT_EQ(p.at(0).Text(0), "token-1");
    EXPECT_EQ(p.at(0).Text(1), "ad-1");
    EXPECT_EQ(p.at(0).Int(2), 4);
    EXPECT_EQ(p.at(0).Int(3), 2);
    const auto step = db->Run("SELECT step_count, step_duration FROM progress WHERE player_id = $1 AND step_name = 'L001' AND status = 0",
                              {player});
    EXPECT_EQ(step.at(0).Int(0), 3);
    EXPECT_EQ(step.at(0).Int(1), 42);
    const auto imp = db->Run("SELECT format, watch_count, revenue FROM impressions");
    ASSERT_EQ(imp.size(), 1u);
    EXPECT_EQ(imp[0].Text(0), "Banner");
    EXPECT_EQ(imp[0].Int(1), 2);

    const Json s = Stats();
    EXPECT_EQ(s["sessions"], 2);
    EXPECT_EQ(s["session_seconds"]["total"], 62);
    EXPECT_EQ(s["ads"]["interstitial"], 2);
    EXPECT_EQ(s["progress"], (Json{{"GameStart", {{"1", 1}}}, {"L001", {{"0", 3}, {"1", 1}}}}));
    ASSERT_EQ(s["funnel"].size(), 1u);
    EXPECT_EQ(s["funnel"][0]["wins"], 1);
    EXPECT_EQ(s["funnel"][0]["losses"], 3);
    EXPECT_EQ(s["quality_settings"][0]["quality_setting"], 6);
    EXPECT_EQ(s["push_tokens"], 1);
}

struct BadCase {
    const char* what;
    const char* path;
    Fields fields; // after the common fields and the player id
    int status, code;
};

TEST_P(Protocol, BadRequestsAreAnsweredWithJsonAndStoreNothing) {
    const int64_t player = PlayerOf("device-a");
    const std::string before = Snapshot();
    const std::string longText(300, 'x');
    const std::vector<BadCase> cases = {
        {"non-numeric duration", "/updateSession", {{"duration", "ten"}}, 400, 1},
        {"negative duration", "/updateSession", {{"duration", "-5"}}, 400, 1},
        {"missing duration", "/updateSession", {}, 400, 1},
        {"impression data not JSON", "/updateSession", {{"duration", "5"}, {"impressionData", "{oops"}}, 400, 1},
        {"impression list not a list", "/updateSession", {{"duration", "5"}, {"impressionData", R"({"impressionDataList":3})"}}, 400, 1},
        {"impression count not whole", "/updateSession",
         {{"duration", "5"}, {"impressionData", R"({"impressionDataList":[{"n":"a","f":"b","c":1.5,"r":0}]})"}}, 400, 1},
        {"progress not JSON", "/updatePlayerProgress", {{"progress", "[{"}}, 400, 1},
        {"progress not a list", "/updatePlayerProgress", {{"progress", R"({"stepName":"L001"})"}}, 400, 1},
        {"progress without step name", "/updatePlayerProgress", {{"progress", R"([{"stepCount":1,"stepDuration":1,"status":1}])"}}, 400, 1},
        {"progress status 2", "/updatePlayerProgress",
         {{"progress", R"([{"stepName":"L001","stepCount":1,"stepDuration":1,"status":2}])"}}, 400, 1},
        {"one bad record spoils the batch", "/updatePlayerProgress",
         {{"progress", R"([{"stepName":"L001","stepCount":1,"stepDuration":1,"status":1},{"stepName":"L002","stepCount":"1","stepDuration":1,"status":1}])"}},
         400, 1},
        {"empty push token", "/updatePlayerPushAttributes", {{"pushToken", ""}}, 400, 1},
        {"A/B group not a number", "/updatePlayerAbTestAttributes", {{"abTestId", "1"}, {"abTestGroup", "x"}}, 400, 1},
        {"missing advertiser id", "/updatePlayerAdvertiserId", {}, 400, 1},
        {"field over the size limit", "/updatePlayerAdvertiserId", {{"advertiserId", longText}}, 400, 1},
        {"control character", "/updatePlayerPushAttributes", {{"pushToken", "a\nb"}}, 400, 1},
        {"not UTF-8", "/updatePlayerPushAttributes", {{"pushToken", "a\xff"}}, 400, 1},
        {"field given twice", "/updateSession", {{"duration", "5"}, {"duration", "6"}}, 400, 1},
        {"unknown path", "/updateEverything", {{"duration", "5"}}, 404, 1},
    };
    for (const BadCase& c : cases) {
        const HttpReply r = client.ForPlayer(c.path, player, c.fields);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        ASSERT_TRUE(r.json.is_object()) << c.what << ": " << r.body;
        EXPECT_EQ(r.json["ServerReturnCode"], c.code) << c.what;
    }

    // Requests that fail before the player: key, game, form, identity.
    const std::string key = "secretKey=" + client.secretKey;
    const std::string game = "gameId=" + std::to_string(client.gameId);
    const std::string rest = "&playerId=" + std::to_string(player) + "&duration=5";
    const std::vector<std::tuple<const char*, std::string, int, int>> raw = {
        {"wrong key", "clientApiVersion=1.1&secretKey=" + std::string(64, '0') + "&" + game + rest, 403, 2},
        {"missing key", "clientApiVersion=1.1&" + game + rest, 400, 1},
        {"unknown game", "clientApiVersion=1.1&" + key + "&gameId=999" + rest, 403, 2},
        {"game id not a number", "clientApiVersion=1.1&" + key + "&gameId=1x" + rest, 400, 1},
        {"missing version", key + "&" + game + rest, 400, 1},
        {"bad percent escape", "clientApiVersion=1.1&" + key + "&" + game + rest + "&x=%G1", 400, 1},
        {"unknown player", "clientApiVersion=1.1&" + key + "&" + game + "&playerId=987654&duration=5", 403, 3},
        {"missing player id", "clientApiVersion=1.1&" + key + "&" + game + "&duration=5", 400, 1},
        {"empty body", "", 400, 1},
    };
    for (const auto& [what, body, status, code] : raw) {
        const HttpReply r = Post(client.port, "/tracker/updateSession", body);
        EXPECT_EQ(r.status, status) << what << ": " << r.body;
        ASSERT_TRUE(r.json.is_object()) << what << ": " << r.body;
        EXPECT_EQ(r.json["ServerReturnCode"], code) << what;
    }
    const HttpReply noDevice = client.Send("/initialize", {{"platform", "2"}});
    EXPECT_EQ(noDevice.status, 400);
    const HttpReply badQuality = client.Send("/performance", {{"deviceModel", "m"}, {"deviceOs", "o"}, {"qualitySetting", "11"},
                                                               {"initialFps", "1"}, {"finalFps", "1"}});
    EXPECT_EQ(badQuality.status, 400);
    const HttpReply wrongKeyInit = Post(client.port, "/tracker/initialize", "clientApiVersion=1.1&secretKey=x&" + game + "&deviceId=new");
    EXPECT_EQ(wrongKeyInit.json["ServerReturnCode"], 2);
    EXPECT_EQ(Snapshot(), before);
}

TEST_P(Protocol, TwoServersOnOneDatabaseAddUpLikeOne) {
    Tracker::ServerOptions o;
    o.db = url;
    o.ratePerAddress = 0;
    o.ratePerDevice = 0;
    TestServer second(o);
    Client other = client;
    other.port = second.port();
    const int64_t player = PlayerOf("device-a");
    EXPECT_EQ(other.Initialize("device-a").json["playerId"], player);
    for (int i = 0; i < 10; ++i) {
        const Client& via = i % 2 ? other : client;
        ASSERT_EQ(via.ForPlayer("/updateSession", player, {{"duration", "10"}}).json["ServerReturnCode"], 0);
        ASSERT_EQ(via.ForPlayer("/updatePlayerProgress", player,
                                {{"progress", R"([{"stepName":"L001","stepCount":1,"stepDuration":3,"status":1}])"}})
                      .json["ServerReturnCode"],
                  0);
    }
    const Json s = Stats();
    EXPECT_EQ(s["players"], 1);
    EXPECT_EQ(s["sessions"], 10);
    EXPECT_EQ(s["progress"]["L001"]["1"], 10);
}

INSTANTIATE_TEST_SUITE_P(Backends, Protocol, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

} // namespace
