// roofshot-tracker as an operator runs it: serve, game, stats, player forget.
#include <regex>

#include "TrackerTestSupport.h"

using namespace TrackerTest;

namespace {

class CommandLine : public ::testing::Test {
protected:
    Json Ok(const std::vector<std::string>& args) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--db", db});
        const CommandResult r = RunTracker(all);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        Json j = Json::parse(r.out, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << r.out;
        return j;
    }
    TestSupport::TempDir dir{"tracker-test"};
    std::string db = (dir.Path() / "tracker.db").string();
};

TEST_F(CommandLine, ServesWhatTheAdminCommandsSetUpAndCountsIt) {
    const Json game = Ok({"game", "add", "Roofshot", "--settings", R"({"difficulty":2})"});
    ASSERT_TRUE(game["game_id"].is_number_integer());
    ASSERT_TRUE(std::regex_match(game["secret_key"].get<std::string>(), std::regex("[0-9a-f]{64}")));
    const std::string id = std::to_string(game["game_id"].get<int64_t>());
    // The key is kept only as a hash.
    auto conn = Tracker::OpenDb(db);
    EXPECT_EQ(conn->Run("SELECT COUNT(*) FROM games WHERE key_hash = $1 OR key_salt = $1", {game["secret_key"].get<std::string>()}).at(0).Int(0), 0);

    Ok({"game", "settings", "Roofshot", "--game-settings", R"({"trackProgress":true,"appStoreId":"123"})"});
    const Json tests = Ok({"game", "abtest", id, "colour", "--weights", "1,0", "--group", "1", "--settings", R"({"colour":"red"})"});
    ASSERT_EQ(tests.size(), 1u);
    EXPECT_EQ(tests[0]["groups"][0]["settings"]["colour"], "red");

    ServeProcess serve({"--db", db, "--listen", "127.0.0.1:0", "--cors-origin", "http://127.0.0.1:8080", "--cors-origin",
                        "https://play.example.org"});
    ASSERT_TRUE(std::regex_match(serve.FirstLine(), std::regex(R"(listening on http://127\.0\.0\.1:[0-9]+/tracker)"))) << serve.FirstLine();
    ASSERT_NE(serve.Port(), 0);
    const Client client{serve.Port(), game["game_id"].get<int64_t>(), game["secret_key"].get<std::string>()};
    const HttpReply init = client.Initialize("device-a");
    ASSERT_EQ(init.json["ServerReturnCode"], 0) << init.body;
    EXPECT_EQ(Json::parse(init.json["gameSettings"].get<std::string>())["appStoreId"], "123");
    EXPECT_EQ(Json::parse(init.json["settings"].get<std::string>()), (Json{{"difficulty", 2}, {"colour", "red"}}));
    EXPECT_EQ(init.json["abTestGroup"], 1);
    const int64_t player = init.json["playerId"];
    EXPECT_EQ(client.ForPlayer("/updateSession", player, {{"duration", "30"}}).json["ServerReturnCode"], 0);
    EXPECT_EQ(client.ForPlayer("/updatePlayerProgress", player,
                               {{"progress", R"([{"stepName":"L001","stepCount":2,"stepDuration":9,"status":0}])"}})
                  .json["ServerReturnCode"],
              0);
    EXPECT_EQ(client.Initialize("device-b").json["ServerReturnCode"], 0);
    for (const std::string origin : {"http://127.0.0.1:8080", "https://play.example.org"}) {
        HttpReply preflight = Request(serve.Port(), "OPTIONS", "/tracker/initialize", {{"Origin", origin}});
        EXPECT_EQ(preflight.status, 204);
        EXPECT_EQ(preflight.headers["access-control-allow-origin"], origin);
    }

    const Json stats = Ok({"stats", "Roofshot", "--json"});
    EXPECT_EQ(stats["players"], 2);
    EXPECT_EQ(stats["sessions"], 1);
    EXPECT_EQ(stats["progress"], (Json{{"L001", {{"0", 2}}}}));
    EXPECT_EQ(stats["ab_tests"][0]["groups"][0]["players"], 2);

    EXPECT_EQ(Ok({"player", "forget", "device-a"})["players_erased"], 1);
    const Json after = Ok({"stats", id, "--json"});
    EXPECT_EQ(after["players"], 1);
    EXPECT_EQ(after["sessions"], 0);
    EXPECT_TRUE(after["progress"].empty());
    // A new start of the forgotten device is a new player.
    EXPECT_NE(client.Initialize("device-a").json["playerId"], player);

    const CommandResult text = RunTracker({"stats", "Roofshot", "--db", db});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("Players: 2"), std::string::npos) << text.out;
}

TEST_F(CommandLine, BadCommandsExitWithTwoAndAMessage) {
    Ok({"game", "add", "Roofshot"});
    const std::vector<std::vector<std::string>> bad = {
        {"game", "add", "Roofshot", "--db", db},                                         // name taken
        {"game", "add", "Other", "--game-settings", R"({"trackProgres":true})", "--db", db}, // unknown setting
        {"game", "add", "Other", "--settings", "[1]", "--db", db},
        {"game", "settings", "Nope", "--db", db},
        {"game", "abtest", "Roofshot", "t", "--weights", "1,x", "--db", db},
        {"stats", "Nope", "--db", db},
        {"serve", "--db", db, "--listen", "nowhere"},
        {"serve", "--db", db, "--listen", "127.0.0.1:0", "--admin-token", "short"},
        {"serve", "--db", db, "--listen", "127.0.0.1:0", "--cors-origin", "127.0.0.1:8080"},
        {"serve", "--db", db, "--listen", "127.0.0.1:0", "--cors-origin", "http://127.0.0.1:8080/game"},
        {"serve", "--db", db, "--listen", "127.0.0.1:0", "--cors-origin", "http://Play.example.org"},
        {"stats"},
        {"frobnicate"},
    };
    for (const auto& args : bad) {
        const CommandResult r = RunTracker(args);
        EXPECT_EQ(r.exitCode, 2) << args[0] << " " << args[1] << ": " << r.err;
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_EQ(Ok({"game", "list", "--json"}).size(), 1u);
}

} // namespace
