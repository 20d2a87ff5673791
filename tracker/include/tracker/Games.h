#pragma once
// Games, their settings and A/B tests: the admin operations on them, and the read-mostly
// directory the server checks every request against.
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tracker/Database.h"
#include "tracker/Secrets.h"

namespace Tracker {

using Json = nlohmann::json;

struct AbGroup {
    int group = 0; // 1..n
    int weight = 0;
    Json gameSettings = Json::object();
    Json settings = Json::object();
};

struct AbTest {
    int64_t id = 0;
    std::string name;
    bool active = true;
    std::vector<AbGroup> groups;
};

struct Game {
    int64_t id = 0;
    std::string name;
    KeyHash key;
    Json gameSettings = Json::object();
    Json settings = Json::object();
    int64_t createdAt = 0; // ms since 1970
    std::optional<AbTest> activeTest; // the newest active test
};

// The group a player falls into: the same every time for the same test and player.
const AbGroup& AssignGroup(const AbTest& test, int64_t playerId);
// A game's settings with the group's keys laid over them.
Json Merged(const Json& base, const Json& overrides);

// Empty when `settings` is a valid game-settings object; otherwise what is wrong with it.
std::string CheckGameSettings(const Json& settings);

int64_t NowMs();

struct NewGame {
    int64_t id;
    std::string secretKey; // shown once, never stored
};

NewGame AddGame(Db& db, const std::string& name, const Json& gameSettings, const Json& settings);
std::vector<Game> ListGames(Db& db);
// By decimal id or by name.
std::optional<Game> FindGame(Db& db, const std::string& idOrName);
void SetGameSettings(Db& db, int64_t gameId, const std::optional<Json>& gameSettings, const std::optional<Json>& settings);
std::vector<AbTest> ListAbTests(Db& db, int64_t gameId);
// A new active test with groups 1..n weighted as given.
int64_t AddAbTest(Db& db, int64_t gameId, const std::string& name, const std::vector<int>& weights);
void SetAbTestActive(Db& db, int64_t testId, bool active);
void SetAbGroupSettings(Db& db, int64_t testId, int group, const std::optional<Json>& gameSettings,
                        const std::optional<Json>& settings);
// Erases every record of the device's players (in one game, or in all); returns how many.
int ForgetPlayer(Db& db, const std::string& deviceId, std::optional<int64_t> gameId);

// What the server checks requests against: a snapshot of all games. Find only reads the
// snapshot, so a request never waits on the database; the owner calls Refresh off the request
// threads whenever Due says so: `every` after the last attempt (so admin changes reach running
// servers), or a second after it once a request named an id the snapshot lacks (a game added
// since). While the database cannot be read the last snapshot goes on serving.
class GameDirectory {
public:
    using Clock = std::chrono::steady_clock;
    using Opener = std::function<std::unique_ptr<Db>()>;
    // Reads the games once; throws (DbError) when that fails.
    GameDirectory(Opener open, std::chrono::milliseconds every);
    std::shared_ptr<const Game> Find(int64_t id);
    bool Due(Clock::time_point now = Clock::now()) const;
    // Reads the games again; false (and one line on stderr when it starts failing) when the
    // database cannot be read, the snapshot then stays as it was.
    bool Refresh(Clock::time_point now = Clock::now());

private:
    using Snapshot = std::map<int64_t, std::shared_ptr<const Game>>;
    void Load();

    Opener _open;
    std::unique_ptr<Db> _db; // used by Refresh only
    const std::chrono::milliseconds _every;
    std::mutex _refreshMutex;
    mutable std::mutex _mutex; // held for copying or swapping a pointer, never across the database
    std::shared_ptr<const Snapshot> _snapshot;
    Clock::time_point _attemptedAt;
    std::atomic<bool> _unknownAsked{false};
    bool _failing = false;
};

} // namespace Tracker
