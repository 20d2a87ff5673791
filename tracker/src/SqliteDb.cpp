#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "tracker/Database.h"

namespace Tracker {

std::unique_ptr<Db> OpenSqlite(const std::string& path, DbAccess access, DbTimeouts timeouts);

namespace {

// $1..$n become ?1..?n: SQLite then binds by the same numbers.
std::string ToSqlitePlaceholders(const std::string& sql) {
    std::string out;
    out.reserve(sql.size());
    for (size_t i = 0; i < sql.size(); ++i) {
        // Only the '$' is swapped, and the digits follow unchanged: "a = $12" becomes "a = ?12". A
        // '$' with no digit after it stays.
        if (sql[i] == '$' && i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9') out += '?';
        else out += sql[i];
    }
    return out;
}

class SqliteDb final : public Db {
public:
    SqliteDb(const std::string& path, DbAccess access, DbTimeouts timeouts) {
        SetCallTimeout(timeouts.call);
        if (access == DbAccess::ReadOnly) {
            OpenFile(path, path, SQLITE_OPEN_READONLY);
            // A WAL database needs its shared-memory file; where that cannot be made (a read-only
            // folder, a copy on read-only media) the file is read as it stands, which is right
            // for a copy that nothing writes.
            try {
                Script("PRAGMA query_only=ON; SELECT COUNT(*) FROM sqlite_master;");
            } catch (const DbError&) {
                sqlite3_close(_db);
                _db = nullptr;
                OpenFile(path, "file:" + UriPath(path) + "?mode=ro&immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
                Script("PRAGMA query_only=ON");
            }
            sqlite3_busy_timeout(_db, 10000);
            // The figures read the same indexes several times over (a day's sessions for their
            // count, their ads and the period before): a reader keeps up to 64 MiB of them.
            Script("PRAGMA cache_size=-65536");
            return;
        }
        OpenFile(path, path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        sqlite3_busy_timeout(_db, 10000);
        // A statement that runs past its deadline is interrupted (checked every few thousand
        // steps of SQLite's machine); waiting for another process's lock is bounded by it too.
        sqlite3_progress_handler(
            _db, 4000,
            [](void* self) -> int {
                const auto& deadline = static_cast<SqliteDb*>(self)->_active;
                return deadline && Clock::now() >= *deadline ? 1 : 0;
            },
            this);
        // WAL lets readers (stats, dashboard) run beside the writer; FULL makes every commit
        // durable, which group commit keeps cheap. A page cache of up to 64 MiB (2 MiB by
        // default) keeps the indexes that writes land in at random places, players' progress and
        // idempotency keys, in memory instead of re-reading their pages from the file.
        Script("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON; PRAGMA cache_size=-65536;");
    }
    ~SqliteDb() override {
        for (auto& [sql, stmt] : _statements) sqlite3_finalize(stmt);
        sqlite3_close(_db);
    }

    DbKind Kind() const override { return DbKind::Sqlite; }

    // 100000 pages (about 400 MB of log) before a commit checkpoints by itself.
    void CheckpointElsewhere() override { Script("PRAGMA wal_autocheckpoint=100000"); }
    // Copies what the log holds into the database file beside the writer, never waiting for it.
    void Checkpoint() override { Script("PRAGMA wal_checkpoint(PASSIVE)"); }

    void Script(const std::string& sql) override {
        Bound();
        char* error = nullptr;
        const int rc = sqlite3_exec(_db, sql.c_str(), nullptr, nullptr, &error);
        if (rc != SQLITE_OK) {
            std::string message = error ? error : sqlite3_errmsg(_db);
            sqlite3_free(error);
            Fail(rc, message);
        }
    }

    Rows Run(const std::string& sql, const std::vector<Value>& params) override {
        Bound();
        sqlite3_stmt* stmt = Prepare(sql);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        for (size_t i = 0; i < params.size(); ++i) {
            const int index = static_cast<int>(i + 1);
            const Value& v = params[i];
            int rc = SQLITE_OK;
            if (auto p = std::get_if<int64_t>(&v)) rc = sqlite3_bind_int64(stmt, index, *p);
            else if (auto d = std::get_if<double>(&v)) rc = sqlite3_bind_double(stmt, index, *d);
            else if (auto s = std::get_if<std::string>(&v))
                rc = sqlite3_bind_text(stmt, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
            else rc = sqlite3_bind_null(stmt, index);
            if (rc != SQLITE_OK) throw DbError(sqlite3_errmsg(_db));
        }
        Rows rows;
        for (;;) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                std::string message = sqlite3_errmsg(_db);
                sqlite3_reset(stmt);
                Fail(rc, message);
            }
            Row row;
            const int n = sqlite3_column_count(stmt);
            row.cols.reserve(static_cast<size_t>(n));
            for (int c = 0; c < n; ++c) {
                switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER: row.cols.emplace_back(static_cast<int64_t>(sqlite3_column_int64(stmt, c))); break;
                case SQLITE_FLOAT: row.cols.emplace_back(sqlite3_column_double(stmt, c)); break;
                case SQLITE_NULL: row.cols.emplace_back(std::monostate{}); break;
                default: {
                    auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    row.cols.emplace_back(std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, c))));
                }
                }
            }
            rows.push_back(std::move(row));
        }
        sqlite3_reset(stmt);
        return rows;
    }

private:
    void OpenFile(const std::string& path, const std::string& name, int flags) {
        if (sqlite3_open_v2(name.c_str(), &_db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            std::string message = _db ? sqlite3_errmsg(_db) : "out of memory";
            sqlite3_close(_db);
            _db = nullptr;
            throw DbError("cannot open SQLite database " + path + ": " + message);
        }
    }

    // A path as a file: URI's path ('%', '?' and '#' escaped).
    static std::string UriPath(const std::string& path) {
        std::string out;
        for (const char c : path) {
            if (c == '%') out += "%25";
            else if (c == '?') out += "%3f";
            else if (c == '#') out += "%23";
            else out += c;
        }
        return out;
    }

    // The call starting now gets what is left of its deadline, for the lock wait as well.
    void Bound() {
        _active = CallDeadline();
        if (!_active) return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*_active - Clock::now()).count();
        if (left <= 0) throw DbTimeout("the database did not answer in time");
        sqlite3_busy_timeout(_db, static_cast<int>(std::min<int64_t>(left, 1 << 30)));
    }

    [[noreturn]] void Fail(int rc, const std::string& message) {
        const int primary = rc & 0xff;
        if (_active && (primary == SQLITE_INTERRUPT || primary == SQLITE_BUSY) && Clock::now() >= *_active - std::chrono::milliseconds(5))
            throw DbTimeout("the database did not answer in time: " + message);
        throw DbError(message);
    }

    // Keyed by the untranslated SQL, so a repeated query skips translation and compilation.
    // Nothing is evicted, so changing values belong in params, not in the text. Only the first
    // statement of the text is compiled; several at once need Script.
    sqlite3_stmt* Prepare(const std::string& sql) {
        auto it = _statements.find(sql);
        if (it != _statements.end()) return it->second;
        sqlite3_stmt* stmt = nullptr;
        const std::string text = ToSqlitePlaceholders(sql);
        if (sqlite3_prepare_v3(_db, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
            throw DbError(std::string(sqlite3_errmsg(_db)) + " in: " + sql);
        _statements.emplace(sql, stmt);
        return stmt;
    }

    sqlite3* _db = nullptr;
    std::optional<Clock::time_point> _active; // the running call's deadline
    std::unordered_map<std::string, sqlite3_stmt*> _statements;
};

} // namespace

std::unique_ptr<Db> OpenSqlite(const std::string& path, DbAccess access, DbTimeouts timeouts) {
    return std::make_unique<SqliteDb>(path, access, timeouts);
}

} // namespace Tracker
