#pragma once
// One connection to the tracker's database, SQLite or PostgreSQL, behind one small interface.
// Statements are written once with PostgreSQL's $1..$n placeholders; every statement with
// parameters is prepared once per connection and reused (no value is ever spliced into SQL).
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace Tracker {

struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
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

    void Begin() { Script(Kind() == DbKind::Sqlite ? "BEGIN IMMEDIATE" : "BEGIN"); }
    void Commit() { Script("COMMIT"); }
    void Rollback() { Script("ROLLBACK"); }
};

// How a connection may use the database: read-only connections never write (SQLite opens the file
// read-only and creates none; PostgreSQL runs every transaction read-only).
enum class DbAccess { ReadWrite, ReadOnly };

// A path opens (and creates) an SQLite file in WAL mode; a postgresql:// or postgres:// URL
// connects to PostgreSQL. Throws DbError.
std::unique_ptr<Db> OpenDb(const std::string& pathOrUrl, DbAccess access = DbAccess::ReadWrite);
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
