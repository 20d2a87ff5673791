/*
 * Keeps games, their settings and their A/B tests in the database and serves the games from
 * memory. The functions that change them check their input first and throw std::invalid_argument
 * before anything is written. GameFromRow joins a game with its one active test, and GameDirectory
 * publishes all games as a snapshot that is replaced whole. A change in the database therefore
 * reaches Find only after the next successful Refresh. Due only tells when that is wanted; the
 * caller has to run Refresh.
 */
#include "tracker/Games.h"

#include "tracker/Stats.h"

#include <cstdio>
#include <numeric>
#include <stdexcept>

#include "tracker/Text.h"

namespace Tracker {

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {

// AssignGroup rests on this giving the same result in every process and release: another constant
// or shift would move players to other groups in running tests.
uint64_t Mix(uint64_t x) {
    // splitmix64's finaliser: every input bit moves every output bit.
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

Json ParseStored(const std::string& text) {
    // With exceptions off, unreadable text gives a discarded value, which is no object either. A
    // damaged column thus reads as {} and does not stop the other games from loading.
    Json j = Json::parse(text, nullptr, false);
    return j.is_object() ? j : Json::object();
}

// New games send progress, tune quality and use the ad counts unless told otherwise: the
// client treats an absent switch as off.
Json DefaultGameSettings() {
    return {{"trackProgress", true}, {"liveTuneEnabled", true}, {"legacyMarketingEnabled", true},
            {"pushEnabled", false}, {"subscriptionEnabled", false}, {"leaderboardEnabled", false}};
}

std::vector<AbGroup> LoadGroups(Db& db, int64_t testId) {
    std::vector<AbGroup> groups;
    // The order is part of the assignment: AssignGroup walks the groups in turn, so another order
    // would give players other groups.
    for (const Row& r : db.Run("SELECT group_no, weight, game_settings, remote_settings FROM abtest_groups "
                               "WHERE abtest_id = $1 ORDER BY group_no",
                               {testId}))
        groups.push_back({static_cast<int>(r.Int(0)), static_cast<int>(r.Int(1)), ParseStored(r.Text(2)),
                          ParseStored(r.Text(3))});
    return groups;
}

Game GameFromRow(Db& db, const Row& r) {
    Game g;
    g.id = r.Int(0);
    g.name = r.Text(1);
    g.key = {r.Text(2), r.Text(3)};
    g.gameSettings = ParseStored(r.Text(4));
    g.settings = ParseStored(r.Text(5));
    g.createdAt = r.Int(6);
    // Several tests may be active at once, as adding or activating one leaves the others alone.
    // The one with the highest id counts.
    Rows tests = db.Run("SELECT id, name FROM abtests WHERE game_id = $1 AND active = 1 ORDER BY id DESC LIMIT 1", {g.id});
    if (!tests.empty()) {
        AbTest t{tests[0].Int(0), tests[0].Text(1), true, LoadGroups(db, tests[0].Int(0))};
        // A test without groups is dropped here because AssignGroup takes front() of the list,
        // which must not be empty.
        if (!t.groups.empty()) g.activeTest = std::move(t);
    }
    return g;
}

const char* kGameColumns = "SELECT id, name, key_salt, key_hash, game_settings, remote_settings, created_at FROM games";

void RequireObject(const std::optional<Json>& j, const char* what) {
    if (j && !j->is_object()) throw std::invalid_argument(std::string(what) + " must be a JSON object");
}

} // namespace

// Picks a group by weight from the test and player ids alone, so nothing needs storing and a
// player keeps the group while the weights stay. Weights 1 and 3 give total 4 and a point from 0
// to 3: point 0 becomes -1 at the first group and stops there; point 2 becomes 1, then -2 at the
// second. The test must have at least one group, and the reference leads into `test`.
const AbGroup& AssignGroup(const AbTest& test, int64_t playerId) {
    int64_t total = 0;
    for (const auto& g : test.groups) total += std::max(0, g.weight);
    if (total <= 0) return test.groups.front();
    // The test id goes into the hash so that a player's place in one test does not carry over to
    // the next.
    int64_t point = static_cast<int64_t>(Mix(static_cast<uint64_t>(test.id) * 0x100000001b3ULL ^ Mix(static_cast<uint64_t>(playerId))) %
                                         static_cast<uint64_t>(total));
    for (const auto& g : test.groups) {
        // A group of weight 0 leaves the point as it was, not below 0, so it gets no players.
        point -= std::max(0, g.weight);
        if (point < 0) return g;
    }
    return test.groups.back();
}

// Overrides replace whole top-level values and nested objects are not joined: {"a":{"x":1}} with
// {"a":{"y":2}} gives {"a":{"y":2}}. A null override is stored as null and does not remove the
// key.
Json Merged(const Json& base, const Json& overrides) {
    Json out = base.is_object() ? base : Json::object();
    if (overrides.is_object())
        for (auto it = overrides.begin(); it != overrides.end(); ++it) out[it.key()] = it.value();
    return out;
}

// Returns "" when the settings are acceptable, else the first problem found. A new setting has to
// be added to one of these lists or it is refused as unknown.
std::string CheckGameSettings(const Json& settings) {
    if (!settings.is_object()) return "game settings must be a JSON object";
    static const char* strings[] = {"adjustFirstOpenEvent",        "adjustFirstLevelCompletedEvent", "adjustInterstitialAttemptEvent",
                                    "adjustInterstitialShowEvent", "adjustRewardedShowEvent",        "adjustPaymentInitEvent",
                                    "adjustGiftEvent",             "appStoreId"};
    static const char* booleans[] = {"trackProgress",       "pushEnabled",        "liveTuneEnabled",
                                     "subscriptionEnabled", "leaderboardEnabled", "legacyMarketingEnabled"};
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        const std::string& k = it.key();
        bool known = false;
        for (const char* s : strings)
            if (k == s) {
                if (!it->is_string()) return "\"" + k + "\" must be a string";
                known = true;
            }
        for (const char* b : booleans)
            if (k == b) {
                if (!it->is_boolean()) return "\"" + k + "\" must be true or false";
                known = true;
            }
        if (k == "minClientVersion") {
            if (!it->is_number()) return "\"minClientVersion\" must be a number";
            known = true;
        }
        if (!known) return "unknown game setting \"" + k + "\"";
    }
    return "";
}

NewGame AddGame(Db& db, const std::string& name, const Json& gameSettings, const Json& settings) {
    if (name.empty() || name.size() > 100) throw std::invalid_argument("a game name has 1 to 100 characters");
    // FindGame reads a short run of digits as an id, so a game named "12" could not be found by
    // its name.
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
        throw std::invalid_argument("a game name cannot be a number (numbers name game ids)");
    const Json merged = Merged(DefaultGameSettings(), gameSettings);
    if (auto e = CheckGameSettings(merged); !e.empty()) throw std::invalid_argument(e);
    if (!settings.is_object()) throw std::invalid_argument("remote settings must be a JSON object");
    // The plain secret leaves only through the return value. The table gets its salt and hash, so
    // a lost secret cannot be read back.
    const std::string secret = RandomHex(32);
    const KeyHash key = HashKey(secret);
    return InTransaction(db, [&] {
        if (!db.Run("SELECT id FROM games WHERE name = $1", {name}).empty())
            throw std::invalid_argument("a game named \"" + name + "\" exists already");
        Rows r = db.Run("INSERT INTO games (name, key_salt, key_hash, game_settings, remote_settings, created_at) "
                        "VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
                        {name, key.salt, key.hash, merged.dump(), settings.dump(), NowMs()});
        return NewGame{r.at(0).Int(0), secret};
    });
}

std::vector<Game> ListGames(Db& db) {
    std::vector<Game> games;
    for (const Row& r : db.Run(std::string(kGameColumns) + " ORDER BY id")) games.push_back(GameFromRow(db, r));
    return games;
}

std::optional<Game> FindGame(Db& db, const std::string& idOrName) {
    Rows rows;
    // At most 18 digits go to stoll, which always fit an int64_t (up to about 9.2e18), so it
    // cannot throw for range. Longer runs of digits are looked up as names.
    if (!idOrName.empty() && idOrName.size() < 19 && idOrName.find_first_not_of("0123456789") == std::string::npos)
        rows = db.Run(std::string(kGameColumns) + " WHERE id = $1", {static_cast<int64_t>(std::stoll(idOrName))});
    else rows = db.Run(std::string(kGameColumns) + " WHERE name = $1", {idOrName});
    if (rows.empty()) return std::nullopt;
    return GameFromRow(db, rows[0]);
}

// Each object given replaces the stored one whole: a key left out is gone, and AddGame's defaults
// are not filled in again. An absent argument leaves its column alone.
void SetGameSettings(Db& db, int64_t gameId, const std::optional<Json>& gameSettings, const std::optional<Json>& settings) {
    RequireObject(gameSettings, "game settings");
    RequireObject(settings, "remote settings");
    if (gameSettings)
        if (auto e = CheckGameSettings(*gameSettings); !e.empty()) throw std::invalid_argument(e);
    InTransaction(db, [&] {
        if (gameSettings) db.Run("UPDATE games SET game_settings = $1 WHERE id = $2", {gameSettings->dump(), gameId});
        if (settings) db.Run("UPDATE games SET remote_settings = $1 WHERE id = $2", {settings->dump(), gameId});
    });
}

std::vector<AbTest> ListAbTests(Db& db, int64_t gameId) {
    std::vector<AbTest> tests;
    for (const Row& r : db.Run("SELECT id, name, active FROM abtests WHERE game_id = $1 ORDER BY id", {gameId}))
        tests.push_back({r.Int(0), r.Text(1), r.Int(2) != 0, LoadGroups(db, r.Int(0))});
    return tests;
}

int64_t AddAbTest(Db& db, int64_t gameId, const std::string& name, const std::vector<int>& weights) {
    if (name.empty() || name.size() > 100) throw std::invalid_argument("an A/B test name has 1 to 100 characters");
    if (weights.size() < 2 || weights.size() > 100) throw std::invalid_argument("an A/B test has 2 to 100 groups");
    for (int w : weights)
        if (w < 0 || w > 1000000) throw std::invalid_argument("group weights are whole numbers from 0 to 1000000");
    // Negative weights were refused above, so the sum is 0 only when every weight is 0.
    if (std::accumulate(weights.begin(), weights.end(), 0LL) <= 0) throw std::invalid_argument("the weights sum to 0");
    return InTransaction(db, [&] {
        if (!db.Run("SELECT id FROM abtests WHERE game_id = $1 AND name = $2", {gameId, name}).empty())
            throw std::invalid_argument("the game has an A/B test named \"" + name + "\" already");
        const int64_t id = db.Run("INSERT INTO abtests (game_id, name, active, created_at) VALUES ($1, $2, 1, $3) RETURNING id",
                                  {gameId, name, NowMs()})
                               .at(0)
                               .Int(0);
        // Group numbers start at 1, so weights {50, 50} make groups 1 and 2. Their settings are
        // left to the table's defaults.
        for (size_t i = 0; i < weights.size(); ++i)
            db.Run("INSERT INTO abtest_groups (abtest_id, group_no, weight) VALUES ($1, $2, $3)",
                   {id, static_cast<int64_t>(i + 1), int64_t{weights[i]}});
        return id;
    });
}

void SetAbTestActive(Db& db, int64_t testId, bool active) {
    db.Run("UPDATE abtests SET active = $1 WHERE id = $2", {int64_t{active ? 1 : 0}, testId});
}

void SetAbGroupSettings(Db& db, int64_t testId, int group, const std::optional<Json>& gameSettings,
                        const std::optional<Json>& settings) {
    RequireObject(gameSettings, "game settings");
    RequireObject(settings, "remote settings");
    if (gameSettings)
        if (auto e = CheckGameSettings(*gameSettings); !e.empty()) throw std::invalid_argument(e);
    InTransaction(db, [&] {
        // An UPDATE that matches no row is no error in SQL, so a wrong group number has to be
        // caught here.
        if (db.Run("SELECT 1 FROM abtest_groups WHERE abtest_id = $1 AND group_no = $2", {testId, int64_t{group}}).empty())
            throw std::invalid_argument("the A/B test has no group " + std::to_string(group));
        if (gameSettings)
            db.Run("UPDATE abtest_groups SET game_settings = $1 WHERE abtest_id = $2 AND group_no = $3",
                   {gameSettings->dump(), testId, int64_t{group}});
        if (settings)
            db.Run("UPDATE abtest_groups SET remote_settings = $1 WHERE abtest_id = $2 AND group_no = $3",
                   {settings->dump(), testId, int64_t{group}});
    });
}

// Deletes the device's players and their rows, in one game or in every game when gameId is absent,
// and returns how many players there were. It is one transaction, so the rollup and the rows
// change together.
int ForgetPlayer(Db& db, const std::string& deviceId, std::optional<int64_t> gameId) {
    return InTransaction(db, [&] {
        Rows players = gameId ? db.Run("SELECT id FROM players WHERE device_id = $1 AND game_id = $2", {deviceId, *gameId})
                              : db.Run("SELECT id FROM players WHERE device_id = $1", {deviceId});
        for (const Row& p : players) {
            const Value id = p.Int(0);
            // Has to come before the deletes: the game id is read from the player's own row, which
            // the last of them removes.
            if (const auto facts = LevelFactsOf(db, p.Int(0)))
                MoveLevelRollup(db, db.Run("SELECT game_id FROM players WHERE id = $1", {id}).at(0).Int(0), p.Int(0), facts, std::nullopt);
            // The players row goes last, after the rows that name it by player_id.
            for (const char* sql : {"DELETE FROM impressions WHERE player_id = $1", "DELETE FROM sessions WHERE player_id = $1",
                                    "DELETE FROM progress WHERE player_id = $1", "DELETE FROM player_days WHERE player_id = $1",
                                    "DELETE FROM applied_requests WHERE player_id = $1",
                                    "DELETE FROM players WHERE id = $1"})
                db.Run(sql, {id});
        }
        return static_cast<int>(players.size());
    });
}

// A failed first Load throws to the caller, unlike one in Refresh. A directory that exists
// therefore has a snapshot, and Find need not check for null.
GameDirectory::GameDirectory(Opener open, std::chrono::milliseconds every) : _open(std::move(open)), _every(every) {
    _attemptedAt = Clock::now();
    Load();
}

// The lock covers only the copying of the pointer. The lookup works on a snapshot that no longer
// changes, and the game returned stays valid after a refresh has replaced it.
std::shared_ptr<const Game> GameDirectory::Find(int64_t id) {
    std::shared_ptr<const Snapshot> snapshot;
    {
        std::lock_guard lock(_mutex);
        snapshot = _snapshot;
    }
    const auto it = snapshot->find(id);
    if (it != snapshot->end()) return it->second;
    // Lets Due ask for an early refresh, so a game added lately need not wait for the full
    // interval.
    _unknownAsked.store(true, std::memory_order_relaxed);
    return nullptr;
}

bool GameDirectory::Due(Clock::time_point now) const {
    Clock::time_point attempted;
    {
        std::lock_guard lock(_mutex);
        attempted = _attemptedAt;
    }
    // However many requests name unknown ids, the database is read at most once a second for them.
    return now - attempted >= _every || (_unknownAsked.load(std::memory_order_relaxed) && now - attempted >= std::chrono::seconds(1));
}

// _refreshMutex lets one refresh run at a time and guards _db and _failing; _mutex is held only
// briefly, so Find goes on during a slow read. A failure leaves the last snapshot in place.
bool GameDirectory::Refresh(Clock::time_point now) {
    std::lock_guard refresh(_refreshMutex);
    {
        std::lock_guard lock(_mutex);
        // Set before the read, so a failed attempt also waits its turn and an unreachable database
        // is not asked at every check.
        _attemptedAt = now;
    }
    // Cleared before Load: an unknown id asked for during the read sets it again and is not lost.
    _unknownAsked.store(false, std::memory_order_relaxed);
    try {
        Load();
        if (_failing) std::fprintf(stderr, "tracker: games read again\n");
        _failing = false;
        return true;
    } catch (const std::exception& e) {
        // The next Load opens a new connection. The failure is printed only when it follows a
        // success, not at each attempt.
        _db.reset();
        if (!_failing) std::fprintf(stderr, "tracker: cannot read the games, serving the last known: %s\n", Printable(e.what(), 500).c_str());
        _failing = true;
        return false;
    }
}

// Reads everything before taking _mutex for the swap, so an exception on the way leaves the old
// snapshot untouched. The caller holds _refreshMutex, or is the constructor.
void GameDirectory::Load() {
    if (!_db || !_db->Healthy()) _db = _open();
    auto next = std::make_shared<Snapshot>();
    for (Game& g : ListGames(*_db)) next->emplace(g.id, std::make_shared<const Game>(std::move(g)));
    std::lock_guard lock(_mutex);
    _snapshot = std::move(next);
}

} // namespace Tracker
