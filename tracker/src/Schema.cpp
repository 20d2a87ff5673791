// Opening a database and keeping its schema current. Each migration is written once; a few
// tokens stand for the spots where the two dialects differ.
#include <ctime>
#include <string>
#include <vector>

#include "tracker/Database.h"
#include "tracker/Stats.h"

namespace Tracker {

std::unique_ptr<Db> OpenSqlite(const std::string& path, DbAccess access, DbTimeouts timeouts);
std::unique_ptr<Db> OpenPostgres(const std::string& url, DbAccess access, DbTimeouts timeouts);

// Reads a column as an integer whichever type the driver delivered. NULL and empty text give 0,
// and a double is cut toward zero, so 2.9 becomes 2. Text that doesn't start with a number makes
// stoll throw, and an index past the last column makes at() throw.
int64_t Row::Int(size_t i) const {
    const Value& v = cols.at(i);
    if (auto p = std::get_if<int64_t>(&v)) return *p;
    if (auto d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
    if (auto s = std::get_if<std::string>(&v)) return s->empty() ? 0 : std::stoll(*s);
    return 0;
}

// Follows the same rules as Int: NULL and empty text become 0, other text goes through stod, which
// throws if no number can be read.
double Row::Real(size_t i) const {
    const Value& v = cols.at(i);
    if (auto p = std::get_if<int64_t>(&v)) return static_cast<double>(*p);
    if (auto d = std::get_if<double>(&v)) return *d;
    if (auto s = std::get_if<std::string>(&v)) return s->empty() ? 0 : std::stod(*s);
    return 0;
}

// NULL and empty text both come back as "", so callers that must tell them apart have to look at
// cols. A double gets six decimals from to_string: 0.5 reads "0.500000".
std::string Row::Text(size_t i) const {
    const Value& v = cols.at(i);
    if (auto s = std::get_if<std::string>(&v)) return *s;
    if (auto p = std::get_if<int64_t>(&v)) return std::to_string(*p);
    if (auto d = std::get_if<double>(&v)) return std::to_string(*d);
    return "";
}

// Searching backwards from position 0 can match only at the very start, which makes rfind a prefix
// test. The test is case-sensitive.
bool IsPostgresUrl(const std::string& pathOrUrl) {
    return pathOrUrl.rfind("postgresql://", 0) == 0 || pathOrUrl.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Db> OpenDb(const std::string& pathOrUrl, DbAccess access, DbTimeouts timeouts) {
    if (pathOrUrl.empty()) throw DbError("no database given");
    return IsPostgresUrl(pathOrUrl) ? OpenPostgres(pathOrUrl, access, timeouts) : OpenSqlite(pathOrUrl, access, timeouts);
}

namespace {

// @ID@ is an auto-numbered 64-bit primary key; @REAL@ a double.
const std::vector<std::string> kMigrations = {
    // 1: games, players and everything the clients report
    R"SQL(
CREATE TABLE games (
  id @ID@,
  name TEXT NOT NULL UNIQUE,
  key_salt TEXT NOT NULL,
  key_hash TEXT NOT NULL,
  game_settings TEXT NOT NULL DEFAULT '{}',
  remote_settings TEXT NOT NULL DEFAULT '{}',
  created_at BIGINT NOT NULL
);
CREATE TABLE abtests (
  id @ID@,
  game_id BIGINT NOT NULL REFERENCES games(id),
  name TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1,
  created_at BIGINT NOT NULL,
  UNIQUE (game_id, name)
);
CREATE TABLE abtest_groups (
  abtest_id BIGINT NOT NULL REFERENCES abtests(id),
  group_no INTEGER NOT NULL,
  weight INTEGER NOT NULL,
  game_settings TEXT NOT NULL DEFAULT '{}',
  remote_settings TEXT NOT NULL DEFAULT '{}',
  PRIMARY KEY (abtest_id, group_no)
);
CREATE TABLE players (
  id @ID@,
  game_id BIGINT NOT NULL REFERENCES games(id),
  device_id TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  last_seen BIGINT NOT NULL,
  starts BIGINT NOT NULL DEFAULT 0,
  platform INTEGER, environment INTEGER, user_age INTEGER,
  lang TEXT, device_model TEXT, device_os TEXT, client_version TEXT,
  ref_source TEXT, adjust_id TEXT,
  advertiser_id TEXT, push_token TEXT,
  ab_test_id BIGINT, ab_test_group INTEGER,
  reported_ab_test_id BIGINT, reported_ab_test_group INTEGER,
  UNIQUE (game_id, device_id)
);
CREATE TABLE player_days (
  player_id BIGINT NOT NULL,
  game_id BIGINT NOT NULL,
  day BIGINT NOT NULL,
  PRIMARY KEY (player_id, day)
);
CREATE INDEX player_days_game ON player_days (game_id, day);
CREATE TABLE sessions (
  id @ID@,
  game_id BIGINT NOT NULL,
  player_id BIGINT NOT NULL,
  received_at BIGINT NOT NULL,
  duration BIGINT NOT NULL,
  rewarded INTEGER, interstitial INTEGER, banner INTEGER
);
CREATE INDEX sessions_game ON sessions (game_id);
CREATE INDEX sessions_player ON sessions (player_id);
CREATE TABLE impressions (
  session_id BIGINT NOT NULL,
  player_id BIGINT NOT NULL,
  network TEXT, group_type TEXT, format TEXT,
  watch_count BIGINT NOT NULL,
  revenue @REAL@ NOT NULL,
  sdk_version TEXT
);
CREATE INDEX impressions_session ON impressions (session_id);
CREATE INDEX impressions_player ON impressions (player_id);
CREATE TABLE progress (
  game_id BIGINT NOT NULL,
  player_id BIGINT NOT NULL,
  step_name TEXT NOT NULL,
  status INTEGER NOT NULL,
  step_count BIGINT NOT NULL,
  step_duration BIGINT NOT NULL,
  PRIMARY KEY (player_id, step_name, status)
);
CREATE INDEX progress_game ON progress (game_id);
CREATE TABLE performance_reports (
  id @ID@,
  game_id BIGINT NOT NULL,
  device_model TEXT NOT NULL,
  device_os TEXT NOT NULL,
  quality_setting INTEGER NOT NULL,
  initial_fps INTEGER NOT NULL,
  final_fps INTEGER NOT NULL,
  received_at BIGINT NOT NULL
);
CREATE TABLE quality_votes (
  game_id BIGINT NOT NULL,
  device_model TEXT NOT NULL,
  quality_setting INTEGER NOT NULL,
  reports BIGINT NOT NULL,
  PRIMARY KEY (game_id, device_model, quality_setting)
);
)SQL",
    // 2: the idempotency keys of applied writes, with the reply each got (kept for a week and more)
    R"SQL(
CREATE TABLE applied_requests (
  player_id BIGINT NOT NULL,
  idempotency_key TEXT NOT NULL,
  path TEXT NOT NULL,
  body_hash TEXT NOT NULL,
  status INTEGER NOT NULL,
  reply TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  PRIMARY KEY (player_id, idempotency_key)
);
CREATE INDEX applied_requests_created ON applied_requests (created_at);
)SQL",
    // 3: the step names each game has (a game may create only so many), and the refused uploads;
    // written so that it can run again over its own tables
    R"SQL(
CREATE TABLE IF NOT EXISTS step_names (
  game_id BIGINT NOT NULL,
  step_name TEXT NOT NULL,
  PRIMARY KEY (game_id, step_name)
);
INSERT INTO step_names (game_id, step_name) SELECT DISTINCT game_id, step_name FROM progress WHERE true ON CONFLICT DO NOTHING;
CREATE TABLE IF NOT EXISTS game_steps (
  game_id BIGINT PRIMARY KEY,
  names BIGINT NOT NULL,
  refused BIGINT NOT NULL
);
INSERT INTO game_steps (game_id, names, refused) SELECT game_id, COUNT(*), 0 FROM step_names WHERE true GROUP BY game_id
  ON CONFLICT (game_id) DO NOTHING;
)SQL",
    // 4: who voted for a model's quality setting today: one vote per reporting address and day
    R"SQL(
CREATE TABLE IF NOT EXISTS quality_voters (
  game_id BIGINT NOT NULL,
  device_model TEXT NOT NULL,
  voter TEXT NOT NULL,
  day BIGINT NOT NULL,
  quality_setting INTEGER NOT NULL,
  PRIMARY KEY (game_id, device_model, voter, day)
);
CREATE INDEX IF NOT EXISTS quality_voters_day ON quality_voters (day);
)SQL",
    // 5: the dashboard's sessions, by a hash of their id (a reader of the database cannot log in)
    R"SQL(
CREATE TABLE IF NOT EXISTS admin_sessions (
  id_hash TEXT PRIMARY KEY,
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL
);
)SQL",
    // 6: the levels' roll-up: each (player, step) counted by its state (won, lost, losses, seconds
    // to the medians' resolution) under the player's first day, client version and A/B group, so
    // that the funnels never read the progress records. Writers only add rows (a state's -1 and
    // its successor's +1); the dashboard folds them. The activity tables get indexes that hold
    // what the daily figures read.
    R"SQL(
CREATE TABLE IF NOT EXISTS level_rollup (
  game_id BIGINT NOT NULL,
  install_day BIGINT NOT NULL,
  client_version TEXT NOT NULL,
  ab_test_id BIGINT NOT NULL,
  ab_test_group BIGINT NOT NULL,
  step_name TEXT NOT NULL,
  won INTEGER NOT NULL,
  lost INTEGER NOT NULL,
  losses BIGINT NOT NULL,
  seconds BIGINT NOT NULL,
  players BIGINT NOT NULL,
  wins_sum BIGINT NOT NULL,
  losses_sum BIGINT NOT NULL,
  seconds_sum BIGINT NOT NULL,
  folded INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS level_rollup_game ON level_rollup (game_id, folded);
@LEVEL_ROLLUP@;
CREATE INDEX IF NOT EXISTS players_created ON players (game_id, created_at);
CREATE INDEX IF NOT EXISTS sessions_received ON sessions (game_id, received_at, player_id, duration, rewarded, interstitial, banner);
CREATE INDEX IF NOT EXISTS impressions_counted ON impressions (session_id, player_id, network, format, watch_count, revenue);
)SQL",
    // 7: indexes that hold what the figures of a long range read without visiting the rows: the
    // players who started in the days with what the A/B outcomes, the breakdowns and the client
    // version filter read of them, each player's sessions in a game (counted for the same) and
    // each day's players (joined to their client version). Each replaces an index that is its
    // prefix.
    R"SQL(
CREATE INDEX IF NOT EXISTS players_started ON players (game_id, created_at, ab_test_id, ab_test_group, platform, device_os, client_version,
                                                       device_model);
DROP INDEX IF EXISTS players_created;
CREATE INDEX IF NOT EXISTS sessions_player_game ON sessions (player_id, game_id);
DROP INDEX IF EXISTS sessions_player;
CREATE INDEX IF NOT EXISTS player_days_game_player ON player_days (game_id, day, player_id);
DROP INDEX IF EXISTS player_days_game;
)SQL",
};

std::string ForDialect(std::string sql, DbKind kind) {
    auto replace = [&](const std::string& token, const std::string& with) {
        for (size_t at = sql.find(token); at != std::string::npos; at = sql.find(token, at + with.size()))
            sql.replace(at, token.size(), with);
    };
    const bool lite = kind == DbKind::Sqlite;
    replace("@ID@", lite ? "INTEGER PRIMARY KEY" : "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    replace("@REAL@", lite ? "REAL" : "DOUBLE PRECISION");
    replace("@LEVEL_ROLLUP@", LevelRollupFromProgress(""));
    return sql;
}

} // namespace

// Answers 0 both when no migration is recorded and when the query fails with DbError, as it does
// before schema_migrations exists. In PostgreSQL a failed statement also aborts the transaction
// around it, so this does not suit use inside one; Migrate creates the table first and runs its
// own query.
int SchemaVersion(Db& db) {
    try {
        Rows rows = db.Run("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
        return rows.empty() ? 0 : static_cast<int>(rows[0].Int(0));
    } catch (const DbError&) {
        return 0;
    }
}

int LatestSchemaVersion() { return static_cast<int>(kMigrations.size()); }

void RequireLatestSchema(Db& db) {
    const int version = SchemaVersion(db);
    if (version == LatestSchemaVersion()) return;
    if (version > LatestSchemaVersion())
        throw DbError("database schema version " + std::to_string(version) + " is newer than this program knows (" +
                      std::to_string(LatestSchemaVersion()) + ")");
    throw DbError("database schema version " + std::to_string(version) + " is older than this program's (" +
                  std::to_string(LatestSchemaVersion()) + "), and this command only reads: run `roofshot-tracker serve` or a "
                  "command that changes something once to bring it up to date");
}

// Brings the database up to the last entry of kMigrations, with all pending steps and their
// version rows inside one InTransaction call. A second run finds nothing to do. Applied entries
// are never run again, so a schema change needs a new entry at the end, not an edit to an old one.
void Migrate(Db& db) {
    InTransaction(db, [&] {
        // Serialises processes that start together on one PostgreSQL database; SQLite's
        // BEGIN IMMEDIATE already holds the write lock.
        if (db.Kind() == DbKind::Postgres) db.Run("SELECT pg_advisory_xact_lock(7341001)");
        db.Script("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)");
        // Read only after the lock is held. Read earlier, two processes could both see version 0
        // and both try to create the tables.
        Rows rows = db.Run("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
        // An aggregate without GROUP BY yields one row even for an empty table, so rows[0] exists.
        const int current = static_cast<int>(rows[0].Int(0));
        if (current > static_cast<int>(kMigrations.size()))
            throw DbError("database schema version " + std::to_string(current) + " is newer than this program knows");
        // Versions count from 1 and the vector from 0. With two migrations known and version 1
        // recorded, only v = 2 runs, taking element 1.
        for (int v = current + 1; v <= static_cast<int>(kMigrations.size()); ++v) {
            db.Script(ForDialect(kMigrations[static_cast<size_t>(v - 1)], db.Kind()));
            db.Run("INSERT INTO schema_migrations (version, applied_at) VALUES ($1, $2)",
                   {int64_t{v}, static_cast<int64_t>(std::time(nullptr))});
        }
    });
}

} // namespace Tracker
