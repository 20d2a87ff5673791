#pragma once
// One connection to the tracker's database, SQLite or PostgreSQL, behind one small interface.
// Statements are written once with PostgreSQL's $1..$n placeholders; every statement with
// parameters is prepared once per connection and reused (no value is ever spliced into SQL).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace Tracker {

struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A call that did not end by its deadline (a PostgreSQL connection is then unusable: Healthy is
// false).
struct DbTimeout : DbError {
    using DbError::DbError;
};

// How long the database may take. Connecting is always bounded; `call` bounds every statement
// (0: no bound, for the admin commands, whose statistics may take long on a big database).
struct DbTimeouts {
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds call{0};
};

using Value = std::variant<std::monostate, int64_t, double, std::string>;

struct Row {
    std::vector<Value> cols;
    bool IsNull(size_t i) const { return std::holds_alternative<std::monostate>(cols.at(i)); }
    int64_t Int(size_t i) const;      // 0 for NULL
    double Real(size_t i) const;      // 0 for NULL
    std::string Text(size_t i) const; // "" for NULL
};
using Rows = std::vector<Row>;

enum class DbKind { Sqlite, Postgres };

class Db {
public:
    virtual ~Db() = default;
    virtual DbKind Kind() const = 0;
    // Several statements without parameters (schema changes).
    virtual void Script(const std::string& sql) = 0;
    // One statement with $1..$n placeholders, prepared on first use.
    virtual Rows Run(const std::string& sql, const std::vector<Value>& params = {}) = 0;
    // False once the connection is known to be unusable (the caller opens a new one).
    virtual bool Healthy() const { return true; }

    // SQLite: this connection's commits leave the write-ahead log's checkpoints to another
    // connection's Checkpoint (a backstop still checkpoints a log grown very large). Nothing on
    // PostgreSQL, whose server checkpoints on its own.
    virtual void CheckpointElsewhere() {}
    virtual void Checkpoint() {}

    using Clock = std::chrono::steady_clock;
    // Every call until the deadline is cleared ends by it or fails with DbTimeout (a writer's
    // transaction as a whole); without one, each call has the connection's own bound.
    void SetDeadline(std::optional<Clock::time_point> deadline) { _deadline = deadline; }
    void SetCallTimeout(std::chrono::milliseconds timeout) { _callTimeout = timeout; }

    void Begin() { Script(Kind() == DbKind::Sqlite ? "BEGIN IMMEDIATE" : "BEGIN"); }
    void Commit() { Script("COMMIT"); }
    // Past a deadline too: a transaction left open would swallow the next one. Bounded by a
    // second of its own (a lost PostgreSQL connection fails it at once and is discarded).
    void Rollback() {
        const auto saved = _deadline;
        _deadline = Clock::now() + std::chrono::seconds(1);
        try {
            Script("ROLLBACK");
        } catch (...) {
            _deadline = saved;
            throw;
        }
        _deadline = saved;
    }

protected:
    // When the call starting now must end; none when unbounded.
    std::optional<Clock::time_point> CallDeadline() const {
        if (_deadline) return _deadline;
        if (_callTimeout.count() > 0) return Clock::now() + _callTimeout;
        return std::nullopt;
    }

private:
    std::optional<Clock::time_point> _deadline;
    std::chrono::milliseconds _callTimeout{0};
};

// How a connection may use the database: read-only connections never write (SQLite opens the file
// read-only and creates none; PostgreSQL runs every transaction read-only).
enum class DbAccess { ReadWrite, ReadOnly };

// A path opens (and creates) an SQLite file in WAL mode; a postgresql:// or postgres:// URL
// connects to PostgreSQL. Throws DbError.
std::unique_ptr<Db> OpenDb(const std::string& pathOrUrl, DbAccess access = DbAccess::ReadWrite, DbTimeouts timeouts = {});
inline std::unique_ptr<Db> OpenDb(const std::string& pathOrUrl, DbTimeouts timeouts) {
    return OpenDb(pathOrUrl, DbAccess::ReadWrite, timeouts);
}
bool IsPostgresUrl(const std::string& pathOrUrl);

// Brings the schema up to the newest version; safe when several processes start at once.
void Migrate(Db& db);
int SchemaVersion(Db& db);
// The schema version this program writes.
int LatestSchemaVersion();
// Throws DbError naming both versions unless the schema is the latest (for read-only use, which
// never migrates).
void RequireLatestSchema(Db& db);

// Runs `work` in one transaction; rolls back and rethrows on failure.
template <class F> auto InTransaction(Db& db, F&& work) {
    db.Begin();
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            db.Commit();
        } else {
            auto result = work();
            db.Commit();
            return result;
        }
    } catch (...) {
        try {
            db.Rollback();
        } catch (...) {
        }
        throw;
    }
}

} // namespace Tracker
