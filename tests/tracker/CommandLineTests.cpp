// roofshot-tracker as an operator runs it: serve, game, stats, player forget.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "TrackerTestSupport.h"

using namespace TrackerTest;

namespace {

// Runs the tracker's commands as an operator would and checks exit codes, output and what ends up
// in the database. Each test gets its own temporary directory and database path, and the commands
// of one test share state only through that file. Set-up goes through Ok, which adds the database
// option and demands success with JSON output. Commands expected to fail or to print plain text go
// through RunTracker directly and name the database themselves.
class CommandLine : public ::testing::Test {
protected:
    // Uses EXPECT rather than ASSERT because a gtest ASSERT can only return from a void function.
    // After a failure the test therefore goes on with whatever was parsed.
    Json Ok(const std::vector<std::string>& args) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--db", db});
        const CommandResult r = RunTracker(all);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The false argument turns off parse exceptions, so bad output comes back as a discarded
        // value and the next line can report the text itself.
        Json j = Json::parse(r.out, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << r.out;
        return j;
    }
    // Must stay declared before db: members are initialised in declaration order, and db is built
    // from dir.Path().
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
    // One bound value serves both uses of $1, so the count is 0 only if neither column holds the
    // key as plain text.
    EXPECT_EQ(conn->Run("SELECT COUNT(*) FROM games WHERE key_hash = $1 OR key_salt = $1", {game["secret_key"].get<std::string>()}).at(0).Int(0), 0);

    Ok({"game", "settings", "Roofshot", "--game-settings", R"({"trackProgress":true,"appStoreId":"123"})"});
    // With weights 1,0 the second group gets no share, so the device checks below can expect group
    // 1 without depending on chance. Groups count from 1 on the command line, while the JSON array
    // counts from 0.
    const Json tests = Ok({"game", "abtest", id, "colour", "--weights", "1,0", "--group", "1", "--settings", R"({"colour":"red"})"});
    ASSERT_EQ(tests.size(), 1u);
    EXPECT_EQ(tests[0]["groups"][0]["settings"]["colour"], "red");

    // Port 0 lets the system pick a free port, so the real one has to be read back from the
    // server's first line. The origin option is given once per allowed origin.
    ServeProcess serve({"--db", db, "--listen", "127.0.0.1:0", "--cors-origin", "http://127.0.0.1:8080", "--cors-origin",
                        "https://play.example.org"});
    ASSERT_TRUE(std::regex_match(serve.FirstLine(), std::regex(R"(listening on http://127\.0\.0\.1:[0-9]+/tracker)"))) << serve.FirstLine();
    ASSERT_NE(serve.Port(), 0);
    const Client client{serve.Port(), game["game_id"].get<int64_t>(), game["secret_key"].get<std::string>()};
    const HttpReply init = client.Initialize("device-a");
    ASSERT_EQ(init.json["ServerReturnCode"], 0) << init.body;
    EXPECT_EQ(Json::parse(init.json["gameSettings"].get<std::string>())["appStoreId"], "123");
    // The settings arrive as a string holding JSON, hence the second parse. The expected object
    // merges the game's difficulty 2 with the colour of the device's test group.
    EXPECT_EQ(Json::parse(init.json["settings"].get<std::string>()), (Json{{"difficulty", 2}, {"colour", "red"}}));
    EXPECT_EQ(init.json["abTestGroup"], 1);
    const int64_t player = init.json["playerId"];
    EXPECT_EQ(client.ForPlayer("/updateSession", player, {{"duration", "30"}}).json["ServerReturnCode"], 0);
    // One step with stepCount 2 and status 0 must show up in the stats below as L001 with 2 under
    // the key "0".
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

    // Runs while the server is still up, so the figures must already be visible to another
    // process. Two devices initialised but only one sent a session update, giving 2 players and 1
    // session.
    const Json stats = Ok({"stats", "Roofshot", "--json"});
    EXPECT_EQ(stats["players"], 2);
    EXPECT_EQ(stats["sessions"], 1);
    EXPECT_EQ(stats["progress"], (Json{{"L001", {{"0", 2}}}}));
    EXPECT_EQ(stats["ab_tests"][0]["groups"][0]["players"], 2);

    // The only session and progress belonged to device-a, so erasing it must leave one player, no
    // sessions and empty progress.
    EXPECT_EQ(Ok({"player", "forget", "device-a"})["players_erased"], 1);
    const Json after = Ok({"stats", id, "--json"});
    EXPECT_EQ(after["players"], 1);
    EXPECT_EQ(after["sessions"], 0);
    EXPECT_TRUE(after["progress"].empty());
    // A new start of the forgotten device is a new player.
    EXPECT_NE(client.Initialize("device-a").json["playerId"], player);

    // Plain text output, so Ok cannot be used. The two players are device-b and the newly created
    // device-a.
    const CommandResult text = RunTracker({"stats", "Roofshot", "--db", db});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("Players: 2"), std::string::npos) << text.out;
}

TEST_F(CommandLine, BadCommandsExitWithTwoAndAMessage) {
    Ok({"game", "add", "Roofshot"});
    // Each entry carries its own database option. The last three origins lack a scheme, carry a
    // path or have a capital in the host, none of which matches the form a browser sends in its
    // Origin header.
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
    // Still one game, so the rejected attempts to add "Other" left nothing behind.
    EXPECT_EQ(Ok({"game", "list", "--json"}).size(), 1u);
}

// Binary mode keeps the bytes exact for comparison. A file that is empty or cannot be opened gives
// an empty string.
std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// roofshot-tracker as a user the file permissions hold for: root reads and writes any file, so as
// root it runs as nobody.
CommandResult RunUnprivileged(const std::vector<std::string>& args) {
    if (::geteuid() != 0) return RunTracker(args);
    // setpriv changes user and group, drops the supplementary groups, then executes the tracker
    // with the arguments appended after it.
    std::vector<std::string> all = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", TRACKER_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    return RunCommand(all);
}

// The commands that only read open the database read-only and never migrate, so they work on a
// read-only copy and leave it byte for byte as it was; one that would have to migrate says so.
TEST_F(CommandLine, ReadOnlyCommandsWorkOnAReadOnlyCopyAndNeverMigrate) {
    Ok({"game", "add", "Roofshot", "--settings", R"({"difficulty":2})"});
    Ok({"game", "abtest", "Roofshot", "colour", "--weights", "1,1"});
    const std::filesystem::path copies = dir.Path() / "copies";
    std::filesystem::create_directory(copies);
    const std::filesystem::path current = copies / "current.db", older = copies / "older.db";
    std::filesystem::copy_file(db, current);
    {
        // The inner scope closes the connection before the permissions change and the bytes are
        // recorded. Deleting the later migration rows makes the copy report schema version 1,
        // though its tables stay as they are.
        std::filesystem::copy_file(db, older);
        auto conn = Tracker::OpenDb(older.string());
        conn->Run("DELETE FROM schema_migrations WHERE version > 1");
    }
    for (const auto& copy : {current, older}) ASSERT_EQ(::chmod(copy.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(copies.c_str(), 0555), 0); // no file can be made beside them either
    // Lets the unprivileged user pass through the temporary directory to reach the copies.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string before = FileBytes(current), olderBefore = FileBytes(older);

    // The settings and abtest commands appear here without any new values, in which case they only
    // print.
    const std::vector<std::vector<std::string>> reads = {
        {"stats", "Roofshot", "--json"}, {"stats", "Roofshot"}, {"game", "list", "--json"}, {"game", "list"},
        {"game", "settings", "Roofshot"}, {"game", "abtest", "Roofshot"}, {"game", "abtest", "Roofshot", "colour"}};
    for (const auto& args : reads) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--db", current.string()});
        // As root the two runs differ: the first is held by the permissions, the second can write
        // in the folder regardless.
        for (const CommandResult& r : {RunUnprivileged(all), RunTracker(all)}) {
            EXPECT_EQ(r.exitCode, 0) << args[0] << " " << args[1] << ": " << r.err;
            EXPECT_FALSE(r.out.empty()) << args[0];
        }
        std::vector<std::string> old = args;
        old.insert(old.end(), {"--db", older.string()});
        const CommandResult refused = RunUnprivileged(old);
        // Refusing an old schema exits with 1, unlike the 2 that bad commands give.
        EXPECT_EQ(refused.exitCode, 1) << args[0] << " " << args[1] << ": " << refused.out;
        EXPECT_NE(refused.err.find("schema version 1 is older"), std::string::npos) << refused.err;
    }
    const CommandResult stats = RunUnprivileged({"stats", "Roofshot", "--json", "--db", current.string()});
    // The default of -1 makes a missing "players" key fail instead of passing as 0.
    EXPECT_EQ(Json::parse(stats.out).value("players", -1), 0) << stats.out;
    EXPECT_EQ(FileBytes(current), before);
    EXPECT_EQ(FileBytes(older), olderBefore);
    ::chmod(copies.c_str(), 0755);
    // Where the folder can be written (as root it always can), SQLite keeps its shared-memory
    // index beside a WAL database it reads; no page is ever written to its log.
    for (const auto& entry : std::filesystem::directory_iterator(copies)) {
        const std::string name = entry.path().filename().string();
        // Whatever remains after these names must be a write-ahead log, and it must be empty.
        if (name == "current.db" || name == "older.db" || name.ends_with("-shm")) continue;
        EXPECT_TRUE(name.ends_with("-wal")) << name;
        EXPECT_EQ(std::filesystem::file_size(entry.path()), 0u) << name;
    }
}

} // namespace
