#include "platform/os/Preferences.h"

#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <pwd.h>
#include <set>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "platform/core/NumberText.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace Platform {

namespace fs = std::filesystem;

namespace {

#ifdef __EMSCRIPTEN__
// In a browser the database lives in memory mirrored to IndexedDB: every commit asks the page to
// copy the changed files there. The copy is asynchronous and starts once this commit has ended;
// the page runs one copy at a time and one more if commits came in meanwhile.
EM_JS(void, PersistDataFiles, (), {
    if (Module.persistData) Module.persistData();
});

int OnCommit(void*) {
    PersistDataFiles();
    return 0; // go on with the commit
}
#endif

constexpr const char* kMemoryPath = ":memory:";

// DefaultBusyTimeoutMs, or ROOFSHOT_PREFS_BUSY_MS when it holds a whole number of milliseconds
// (0 to 600000); any other value is reported once and the default used.
int BusyTimeoutMs() {
    static const int value = [] {
        const char* text = std::getenv(PrefsStore::BusyTimeoutVariable);
        if (!text || !*text) return PrefsStore::DefaultBusyTimeoutMs;
        int ms = -1;
        const char* end = text + std::char_traits<char>::length(text);
        const auto [last, ec] = std::from_chars(text, end, ms);
        if (ec != std::errc() || last != end || ms < 0 || ms > 600000) {
            EngineLog::Warning(std::string(PrefsStore::BusyTimeoutVariable) + "=\"" + text +
                               "\" is not a number of milliseconds from 0 to 600000; the preferences database waits " +
                               std::to_string(PrefsStore::DefaultBusyTimeoutMs) + " ms for a lock");
            return PrefsStore::DefaultBusyTimeoutMs;
        }
        return ms;
    }();
    return value;
}

// `value` has no declared type on purpose: with no affinity SQLite keeps the storage class we
// bind (INTEGER, REAL, TEXT), so the string "007" stays text and -0.0 stays a REAL.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS prefs("
    "key TEXT PRIMARY KEY NOT NULL, "
    "type TEXT NOT NULL CHECK (type IN ('int', 'long', 'float', 'bool', 'string')), "
    "value)";

constexpr const char* kUpsert =
    "INSERT INTO prefs(key, type, value) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value";
constexpr const char* kSelect = "SELECT type, value FROM prefs WHERE key = ?1";
constexpr const char* kDelete = "DELETE FROM prefs WHERE key = ?1";
constexpr const char* kDeleteAll = "DELETE FROM prefs";
constexpr const char* kList = "SELECT key, type, value FROM prefs ORDER BY key";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string ErrorText(sqlite3* db, int rc) {
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return message ? message : sqlite3_errstr(rc);
}

bool IsCorruption(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Resets a cached statement on every way out, so no read transaction stays open (it would
// pin an old snapshot and block checkpoints) and no binding points at a dead string.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : _statement(statement) {}
    ~StatementUse() {
        sqlite3_reset(_statement);
        sqlite3_clear_bindings(_statement);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* _statement;
};

// A decoded row. A row whose stored value does not fit its type (edited by another tool) does
// not decode and reads as absent.
struct Value {
    PrefType type = PrefType::Int;
    int64_t integer = 0;
    double real = 0.0;
    std::string text;
};

std::optional<Value> Decode(sqlite3_stmt* statement, int typeColumn, int valueColumn) {
    const unsigned char* typeText = sqlite3_column_text(statement, typeColumn);
    if (!typeText) return std::nullopt;
    auto type = ParsePrefType(reinterpret_cast<const char*>(typeText));
    if (!type) return std::nullopt;

    Value value;
    value.type = *type;
    const int storage = sqlite3_column_type(statement, valueColumn);
    switch (*type) {
    case PrefType::Int:
    case PrefType::Long:
    case PrefType::Bool:
        if (storage != SQLITE_INTEGER) return std::nullopt;
        value.integer = sqlite3_column_int64(statement, valueColumn);
        if (*type == PrefType::Int && (value.integer < std::numeric_limits<int32_t>::min() ||
                                       value.integer > std::numeric_limits<int32_t>::max()))
            return std::nullopt;
        return value;
    case PrefType::Float:
        // SQLite turns a bound NaN into NULL; that is how NaN is kept.
        if (storage == SQLITE_NULL)
            value.real = std::numeric_limits<double>::quiet_NaN();
        else if (storage == SQLITE_FLOAT || storage == SQLITE_INTEGER)
            value.real = sqlite3_column_double(statement, valueColumn);
        else
            return std::nullopt;
        return value;
    case PrefType::String: {
        if (storage != SQLITE_TEXT && storage != SQLITE_BLOB) return std::nullopt;
        const void* bytes = storage == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(statement, valueColumn))
                                                   : sqlite3_column_blob(statement, valueColumn);
        const int size = sqlite3_column_bytes(statement, valueColumn);
        if (bytes && size > 0) value.text.assign(static_cast<const char*>(bytes), static_cast<size_t>(size));
        return value;
    }
    }
    return std::nullopt;
}

std::string FloatText(float value) {
    if (std::isnan(value)) return "nan";
    char buffer[64];
    auto result = FloatToChars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

PrefEntry ToEntry(std::string key, const Value& value) {
    PrefEntry entry{std::move(key), value.type, {}};
    switch (value.type) {
    case PrefType::Int:
    case PrefType::Long: entry.value = std::to_string(value.integer); break;
    case PrefType::Float: entry.value = FloatText(static_cast<float>(value.real)); break;
    case PrefType::Bool: entry.value = value.integer != 0 ? "true" : "false"; break;
    case PrefType::String: entry.value = value.text; break;
    }
    return entry;
}

// Runs one statement that returns no rows we need; reports the failure in *error.
bool Exec(sqlite3* db, const char* sql, std::string* error) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        if (error) *error = message ? message : ErrorText(db, rc);
    }
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

// The outcome of checking an opened file: a corrupt one is moved aside, anything else is only
// reported (a busy or unreadable file is not proof of damage). Rows that only break the table's
// rules are no damage to the file: they are set aside one by one.
struct Check {
    bool ok = true;
    bool corrupt = false;
    std::string reason;
};

Check Fail(sqlite3* db, int rc) { return Check{false, IsCorruption(rc), ErrorText(db, rc)}; }

// quick_check's report of a row that breaks a CHECK or NOT NULL rule of the prefs table.
bool IsRowRuleBreak(const std::string& line) {
    return line == "CHECK constraint failed in prefs" || line.rfind("NULL value in prefs.", 0) == 0;
}

// Reads the whole file once (the store is small) and checks the table's shape.
Check Validate(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &statement, nullptr);
    if (rc != SQLITE_OK) return Fail(db, rc);
    std::vector<std::string> damage;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        std::string line = text ? reinterpret_cast<const char*>(text) : "";
        if (line != "ok" && !IsRowRuleBreak(line)) damage.push_back(std::move(line));
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) return Fail(db, rc);
    if (!damage.empty()) return Check{false, true, "integrity check failed: " + damage.front()};

    rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                            -1, &statement, nullptr);
    if (rc != SQLITE_OK) return Fail(db, rc);
    rc = sqlite3_step(statement);
    const int64_t objects = rc == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW) return Fail(db, rc);

    rc = sqlite3_prepare_v2(db, "SELECT name, pk FROM pragma_table_info('prefs')", -1, &statement, nullptr);
    if (rc != SQLITE_OK) return Fail(db, rc);
    std::set<std::string> columns;
    bool keyIsPrimary = false;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(statement, 0);
        std::string column = name ? reinterpret_cast<const char*>(name) : "";
        if (column == "key" && sqlite3_column_int(statement, 1) == 1) keyIsPrimary = true;
        columns.insert(column);
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) return Fail(db, rc);

    if (columns.empty()) {
        if (objects == 0) return Check{}; // a new, empty database
        return Check{false, true, "not a preferences database (no prefs table)"};
    }
    if (columns != std::set<std::string>{"key", "type", "value"} || !keyIsPrimary)
        return Check{false, true, "the prefs table has the wrong columns"};
    return Check{};
}

fs::path WithSuffix(const fs::path& path, const std::string& suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// The database file's companions, which belong to it and move with it.
const char* const kCompanions[] = {"-wal", "-shm", "-journal"};

// Moves the file and its companions to "<file>.corrupt-<n>", n the first number not taken.
Result<fs::path> MoveAside(const fs::path& path) {
    for (int n = 1; n < 100000; ++n) {
        const fs::path aside = WithSuffix(path, ".corrupt-" + std::to_string(n));
        bool taken = Exists(aside);
        for (const char* companion : kCompanions) taken = taken || Exists(WithSuffix(aside, companion));
        if (taken) continue;

        std::error_code ec;
        fs::rename(path, aside, ec);
        if (ec) return Failure("could not move it aside: " + ec.message());
        for (const char* companion : kCompanions) {
            const fs::path from = WithSuffix(path, companion);
            if (!Exists(from)) continue;
            fs::rename(from, WithSuffix(aside, companion), ec);
            if (ec) {
                // A stale companion next to a fresh database would be read as its WAL: remove it.
                fs::remove(from, ec);
            }
        }
        return aside;
    }
    return Failure("could not move it aside: no free name");
}

// What Decode accepts: a key, a known type and a value of that type. coalesce: a NULL anywhere
// makes the test NULL, and such a row is bad too.
constexpr const char* kGoodRow =
    "coalesce(key IS NOT NULL AND ("
    "(type = 'int' AND typeof(value) = 'integer' AND value BETWEEN -2147483648 AND 2147483647) OR "
    "(type IN ('long', 'bool') AND typeof(value) = 'integer') OR "
    "(type = 'float' AND typeof(value) IN ('real', 'integer', 'null')) OR "
    "(type = 'string' AND typeof(value) IN ('text', 'blob'))), 0)";

constexpr const char* kBadRowReason =
    "CASE WHEN key IS NULL THEN 'no key' WHEN type IS NULL THEN 'no type' "
    "WHEN type NOT IN ('int', 'long', 'float', 'bool', 'string') THEN 'unknown type ' || quote(type) "
    "ELSE typeof(value) || ' value does not fit type ' || quote(type) END";

// Moves the rows the store cannot read to the side table, in one transaction, and says which
// they were; every other row stays. A read-only store only reports them (they read as absent).
void SetAsideBadRows(sqlite3* db, const std::string& name, bool readOnly) {
    const std::string where = std::string(" FROM prefs WHERE NOT ") + kGoodRow;
    sqlite3_stmt* statement = nullptr;
    const std::string select = std::string("SELECT quote(key), ") + kBadRowReason + where + " ORDER BY key";
    if (sqlite3_prepare_v2(db, select.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        EngineLog::Error("preferences: could not check the rows of " + name + ": " + ErrorText(db, SQLITE_OK));
        return;
    }
    std::vector<std::string> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        const auto* reason = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        rows.push_back(std::string(key ? key : "NULL") + " (" + (reason ? reason : "") + ")");
    }
    sqlite3_finalize(statement);
    if (rows.empty()) return;

    std::string list;
    for (const auto& row : rows) list += (list.empty() ? "" : ", ") + row;
    const std::string count = std::to_string(rows.size()) + (rows.size() == 1 ? " row" : " rows");
    if (readOnly) {
        EngineLog::Warning("preferences database " + name + ": " + count + " cannot be read and are ignored: " + list);
        return;
    }
    std::string error;
    const std::string move = std::string("BEGIN IMMEDIATE; CREATE TABLE IF NOT EXISTS ") + PrefsStore::RejectedTable +
                             "(key, type, value, reason TEXT NOT NULL, set_aside_at TEXT NOT NULL); INSERT INTO " +
                             PrefsStore::RejectedTable + " SELECT key, type, value, " + kBadRowReason +
                             ", datetime('now')" + where + "; DELETE" + where + "; COMMIT";
    if (!Exec(db, move.c_str(), &error)) {
        Exec(db, "ROLLBACK", nullptr);
        EngineLog::Warning("preferences database " + name + ": " + count + " cannot be read and are ignored (" +
                           "setting them aside failed: " + error + "): " + list);
        return;
    }
    EngineLog::Warning("preferences database " + name + ": set " + count + " that cannot be read aside in table " +
                       PrefsStore::RejectedTable + ", every other row is kept: " + list);
}

} // namespace

const char* ToString(PrefType type) {
    switch (type) {
    case PrefType::Int: return "int";
    case PrefType::Long: return "long";
    case PrefType::Float: return "float";
    case PrefType::Bool: return "bool";
    case PrefType::String: return "string";
    }
    return "int";
}

std::optional<PrefType> ParsePrefType(const std::string& text) {
    for (PrefType type : {PrefType::Int, PrefType::Long, PrefType::Float, PrefType::Bool, PrefType::String})
        if (text == ToString(type)) return type;
    return std::nullopt;
}

namespace {

// One change of the table, kept as data so that it can be applied again: the changes of a
// transaction that could not commit wait in memory for the next commit.
struct Change {
    enum class Kind { Set, Delete, Clear };
    Kind kind = Kind::Set;
    std::string key;
    Value value; // Set only
};

int BindValue(sqlite3_stmt* statement, int index, const Value& value) {
    switch (value.type) {
    case PrefType::Int:
    case PrefType::Long:
    case PrefType::Bool: return sqlite3_bind_int64(statement, index, value.integer);
    // float -> double is exact, so the REAL holds the float's exact value; NaN becomes NULL.
    case PrefType::Float: return sqlite3_bind_double(statement, index, value.real);
    case PrefType::String:
        return sqlite3_bind_text64(statement, index, value.text.data(), value.text.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    return SQLITE_MISUSE;
}

} // namespace

struct PrefsStore::Impl {
    Impl(sqlite3* database, std::string pathText) : db(database), name(Quoted(pathText)) {}

    sqlite3* db;
    std::string name; // the file, quoted, for log lines
    bool readOnly = false;
    bool toldReadOnly = false; // a read-only store says once that it keeps nothing
    std::mutex lock;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* removeAll = nullptr;
    sqlite3_stmt* list = nullptr;

    // Changes not committed yet, in order: those of the open transaction and those of earlier
    // transactions that could not commit, which go ahead of the next commit. While `applied`,
    // all of them are in the open SQLite transaction and reads find them there; otherwise reads
    // answer them from here.
    std::vector<Change> kept;
    int depth = 0;        // open Transaction scopes
    bool applied = false; // an SQLite transaction is open and holds every kept change
    bool failed = false;  // the open scope could not apply a change: it commits nothing

    Result<void> Prepare() {
        const std::pair<sqlite3_stmt**, const char*> statements[] = {
            {&upsert, kUpsert}, {&select, kSelect}, {&remove, kDelete}, {&removeAll, kDeleteAll}, {&list, kList}};
        for (auto [slot, sql] : statements) {
            const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, slot, nullptr);
            if (rc != SQLITE_OK) return Failure(ErrorText(db, rc));
        }
        return {};
    }

    void Finalize() {
        if (depth > 0 || applied) Exec(db, "ROLLBACK", nullptr);
        if (!kept.empty()) {
            std::string keys;
            for (const Change& change : kept)
                keys += (keys.empty() ? "" : ", ") + (change.kind == Change::Kind::Clear ? "(all keys)" : Quoted(change.key));
            EngineLog::Error("preferences: " + std::to_string(kept.size()) + " changes could never be saved in " + name +
                             " and are lost: " + keys);
        }
        for (sqlite3_stmt* statement : {upsert, select, remove, removeAll, list}) sqlite3_finalize(statement);
        upsert = select = remove = removeAll = list = nullptr;
    }

    // Runs one change's statement; the error text on failure.
    bool Apply(const Change& change, std::string* error) {
        int rc = SQLITE_OK;
        switch (change.kind) {
        case Change::Kind::Set: {
            StatementUse use(upsert);
            rc = sqlite3_bind_text64(upsert, 1, change.key.data(), change.key.size(), SQLITE_STATIC, SQLITE_UTF8);
            if (rc == SQLITE_OK) rc = sqlite3_bind_text(upsert, 2, ToString(change.value.type), -1, SQLITE_STATIC);
            if (rc == SQLITE_OK) rc = BindValue(upsert, 3, change.value);
            if (rc == SQLITE_OK) rc = sqlite3_step(upsert);
            break;
        }
        case Change::Kind::Delete: {
            StatementUse use(remove);
            rc = sqlite3_bind_text64(remove, 1, change.key.data(), change.key.size(), SQLITE_STATIC, SQLITE_UTF8);
            if (rc == SQLITE_OK) rc = sqlite3_step(remove);
            break;
        }
        case Change::Kind::Clear: {
            StatementUse use(removeAll);
            rc = sqlite3_step(removeAll);
            break;
        }
        }
        if (rc == SQLITE_DONE) return true;
        *error = ErrorText(db, rc);
        return false;
    }

    // One line per failure; inside a transaction it says that nothing is lost.
    void LogFailure(const Change& change, const std::string& error) const {
        std::string line;
        switch (change.kind) {
        case Change::Kind::Set: line = "could not save " + Quoted(change.key) + " in " + name; break;
        case Change::Kind::Delete: line = "could not delete " + Quoted(change.key) + " from " + name; break;
        case Change::Kind::Clear: line = "could not clear " + name; break;
        }
        line += ": " + error;
        if (depth > 0) line += KeptNote();
        EngineLog::Error("preferences: " + line);
    }

    std::string KeptNote() const {
        return "; " + std::to_string(kept.size()) + (kept.size() == 1 ? " change" : " changes") +
               " of the transaction are kept in memory and saved together with the next change";
    }

    // Opens the SQLite transaction and applies every kept change in it. On failure nothing is
    // open and the failing change is logged.
    bool BeginWithKept() {
        std::string error;
        if (!Exec(db, "BEGIN IMMEDIATE", &error)) {
            LogFailure(kept.back(), error);
            return false;
        }
        for (const Change& change : kept) {
            if (!Apply(change, &error)) {
                LogFailure(change, error);
                Exec(db, "ROLLBACK", nullptr);
                return false;
            }
        }
        applied = true;
        return true;
    }

    // A change inside an open scope: applied to the SQLite transaction (opened by the first
    // change) and kept until the scope commits.
    bool ChangeInScope(Change change) {
        kept.push_back(std::move(change));
        if (failed) return false;
        if (!applied) {
            if (BeginWithKept()) return true;
            failed = true;
            return false;
        }
        std::string error;
        if (Apply(kept.back(), &error)) return true;
        LogFailure(kept.back(), error);
        Exec(db, "ROLLBACK", nullptr);
        applied = false;
        failed = true;
        return false;
    }

    // Ends the outermost scope: commits every kept change together, or keeps them all for the
    // next commit. True when they are committed (or there were none).
    // (Called with depth 1: the scope is still counted, so failures say what is kept.)
    bool FinishScope() {
        const bool scopeFailed = failed;
        failed = false;
        if (scopeFailed) return false; // said when it failed
        if (!applied && (kept.empty() || !BeginWithKept())) return kept.empty(); // nothing new, or still refused
        std::string error;
        if (Exec(db, "COMMIT", &error)) {
            applied = false;
            kept.clear();
            return true;
        }
        EngineLog::Error("preferences: could not commit to " + name + ": " + error + KeptNote());
        Exec(db, "ROLLBACK", nullptr);
        applied = false;
        return false;
    }

    bool Write(Change change) {
        std::lock_guard guard(lock);
        if (readOnly) {
            if (!toldReadOnly)
                EngineLog::Error("preferences: " + name + " is open read-only: " +
                                 (change.kind == Change::Kind::Clear ? std::string("clearing it") : Quoted(change.key)) +
                                 " and every later change are not saved");
            toldReadOnly = true;
            return false;
        }
        if (depth > 0) return ChangeInScope(std::move(change));
        if (kept.empty()) {
            // One autocommit statement: committed (in the WAL) when this returns.
            std::string error;
            if (Apply(change, &error)) return true;
            LogFailure(change, error);
            return false;
        }
        // Earlier changes wait for a commit: this one goes with them, in one transaction.
        ++depth;
        const bool held = ChangeInScope(std::move(change));
        const bool committed = FinishScope();
        --depth;
        return committed && held;
    }

    void BeginScope() {
        std::lock_guard guard(lock);
        ++depth;
    }

    // True when what the scope wrote is committed (an inner scope: held so far).
    bool EndScope() {
        std::lock_guard guard(lock);
        if (depth == 0) return false;
        if (depth > 1) {
            --depth;
            return !failed;
        }
        const bool committed = FinishScope();
        depth = 0;
        return committed;
    }

    // The newest kept change of the key that the database does not show; nullptr when reads go
    // to the database.
    const Change* Overlay(const std::string& key) const {
        if (applied) return nullptr;
        for (auto it = kept.rbegin(); it != kept.rend(); ++it)
            if (it->kind == Change::Kind::Clear || it->key == key) return &*it;
        return nullptr;
    }

    // The key's decoded value; nothing when absent or unreadable.
    std::optional<Value> Read(const std::string& key) {
        std::lock_guard guard(lock);
        if (const Change* change = Overlay(key))
            return change->kind == Change::Kind::Set ? std::optional<Value>(change->value) : std::nullopt;
        StatementUse use(select);
        int rc = sqlite3_bind_text64(select, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
        if (rc == SQLITE_OK) rc = sqlite3_step(select);
        if (rc == SQLITE_DONE) return std::nullopt;
        if (rc != SQLITE_ROW) {
            EngineLog::Error("preferences: could not read " + Quoted(key) + " from " + name + ": " + ErrorText(db, rc));
            return std::nullopt;
        }
        return Decode(select, 0, 1);
    }

    std::optional<Value> Read(const std::string& key, PrefType type) {
        auto value = Read(key);
        if (value && value->type != type) return std::nullopt;
        return value;
    }

    bool Touches(const std::string& key) {
        std::lock_guard guard(lock);
        for (const Change& change : kept)
            if (change.kind == Change::Kind::Clear || change.key == key) return true;
        return false;
    }
};

namespace {

Value MakeValue(PrefType type, int64_t integer, double real = 0.0, std::string text = {}) {
    Value value;
    value.type = type;
    value.integer = integer;
    value.real = real;
    value.text = std::move(text);
    return value;
}

std::unique_ptr<PrefsStore> OpenMemoryStore() {
    auto store = PrefsStore::Open(kMemoryPath);
    if (!store) {
        // Only an allocation failure gets here; there is nothing to fall back to.
        EngineLog::Error("preferences: cannot open an in-memory store: " + store.Error());
        std::abort();
    }
    return std::move(store).Value();
}

} // namespace

PrefsStore::PrefsStore(sqlite3* db, fs::path path)
    : _db(db), _path(std::move(path)), _impl(std::make_unique<Impl>(db, _path.string())) {}

PrefsStore::~PrefsStore() {
    _impl->Finalize();
    sqlite3_close(_db);
}

Result<std::unique_ptr<PrefsStore>> PrefsStore::Open(const fs::path& path, PrefsAccess access) {
    bool movedAside = false;
    return OpenImpl(path, &movedAside, access);
}

bool PrefsStore::IsReadOnly() const { return _impl->readOnly; }

void PrefsStore::SetBusyTimeout(int milliseconds) {
    std::lock_guard guard(_impl->lock);
    sqlite3_busy_timeout(_db, milliseconds);
}

namespace {

// The connection while it is being opened and checked: closed on every way out until the store
// takes it.
struct ConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// A read-only connection that writes nothing next to the file either. A WAL file needs its
// shared-memory index; where that cannot be made (a read-only directory) the file is opened as
// immutable, which is sound because nobody can be writing it there.
Connection OpenForReading(const fs::path& path, int* rc) {
    std::string uri = "file:"; // the characters that would start the query or fragment are escaped
    for (char c : path.string()) {
        if (c == '%' || c == '?' || c == '#') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            uri += hex;
        } else {
            uri += c;
        }
    }
    Connection db;
    for (const char* mode : {"?mode=ro", "?immutable=1"}) {
        db.reset();
        sqlite3* opened = nullptr;
        *rc = sqlite3_open_v2((uri + mode).c_str(), &opened, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        db.reset(opened);
        if (*rc != SQLITE_OK) continue;
        // The first read shows whether the WAL index can be had.
        *rc = sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
        const int primary = *rc & 0xff;
        if (primary != SQLITE_READONLY && primary != SQLITE_CANTOPEN) break;
    }
    return db;
}

} // namespace

Result<std::unique_ptr<PrefsStore>> PrefsStore::OpenImpl(const fs::path& path, bool* movedAside, PrefsAccess access) {
    *movedAside = false;

    const bool inMemory = path == kMemoryPath;
    if (path.empty()) return Failure("no preferences file given");
    const std::string name = Quoted(path.string());
    const bool readOnly = access == PrefsAccess::ReadOnly && !inMemory;
    if (!inMemory && !readOnly && path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) return Failure("cannot create the directory of preferences database " + name + ": " + ec.message());
    }

    Connection connection;
    int rc = SQLITE_OK;
    if (readOnly) {
        if (!Exists(path)) return Failure("cannot open preferences database " + name + ": there is no such file");
        connection = OpenForReading(path, &rc);
    } else {
        sqlite3* opened = nullptr;
        rc = sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        connection.reset(opened); // a failed open still hands back a handle that holds the message
    }
    sqlite3* const db = connection.get();
    if (rc != SQLITE_OK && !IsCorruption(rc)) {
        return Failure("cannot open preferences database " + name + ": " + ErrorText(db, rc));
    }
    sqlite3_busy_timeout(db, BusyTimeoutMs());
    // Closing a damaged file must not checkpoint its WAL into it: what is moved aside stays as found.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

    const Check check = Validate(db);
    if (!check.ok) {
        connection.reset(); // the file is moved aside below: no connection may hold it then
        if (!check.corrupt || inMemory || readOnly)
            return Failure("cannot read preferences database " + name + ": " + check.reason);
        const auto aside = MoveAside(path);
        if (!aside)
            return Failure("preferences database " + name + " is unreadable (" + check.reason + "); " + aside.Error());
        *movedAside = true;
        return Failure("preferences database " + name + " is unreadable (" + check.reason + "); moved it aside to " +
                       Quoted(aside->string()));
    }

    if (!readOnly && !inMemory && sqlite3_db_readonly(db, "main") == 1)
        return Failure("cannot write preferences database " + name + ": the file is read-only");
    if (readOnly) {
        SetAsideBadRows(db, name, true);
        std::unique_ptr<PrefsStore> store(new PrefsStore(db, path));
        connection.release(); // the store closes it now
        store->_impl->readOnly = true;
        if (const auto prepared = store->_impl->Prepare(); !prepared)
            return Failure("cannot read preferences database " + name + ": " + prepared.Error());
        return store;
    }

    std::string setupError;
    // The file may be read-only or busy here; a database that stays in its old journal mode
    // still commits every write, so that is only worth a warning.
    if (!inMemory) {
        sqlite3_stmt* statement = nullptr;
        std::string mode;
        if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            mode = text ? reinterpret_cast<const char*>(text) : "";
        }
        sqlite3_finalize(statement);
        if (mode != "wal")
            EngineLog::Warning("preferences database " + name + " could not switch to WAL mode (journal mode " +
                               Quoted(mode) + ")" +
                               (sqlite3_errcode(db) != SQLITE_OK ? ": " + ErrorText(db, SQLITE_OK) : std::string()));
    }
    if (!Exec(db, "PRAGMA synchronous=NORMAL", &setupError) || !Exec(db, "PRAGMA trusted_schema=OFF", &setupError) ||
        !Exec(db, kCreateTable, &setupError)) {
        return Failure("cannot set up preferences database " + name + ": " + setupError);
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
#ifdef __EMSCRIPTEN__
    if (!inMemory) sqlite3_commit_hook(db, &OnCommit, nullptr);
#endif
    SetAsideBadRows(db, name, false);

    std::unique_ptr<PrefsStore> store(new PrefsStore(db, path));
    connection.release(); // the store closes it now
    if (const auto prepared = store->_impl->Prepare(); !prepared)
        return Failure("cannot set up preferences database " + name + ": " + prepared.Error());
    return store;
}

std::unique_ptr<PrefsStore> PrefsStore::OpenOrRecover(const fs::path& path, std::string* warning) {
    std::string ignored;
    std::string& text = warning ? *warning : ignored;
    text.clear();
    bool movedAside = false;
    auto opened = OpenImpl(path, &movedAside, PrefsAccess::ReadWrite);
    if (opened) return std::move(opened).Value();
    text = opened.Error();

    if (movedAside) {
        auto fresh = OpenImpl(path, &movedAside, PrefsAccess::ReadWrite);
        if (fresh) {
            text += "; starting with empty preferences";
            return std::move(fresh).Value();
        }
        text += "; " + fresh.Error();
    } else if (Exists(path)) {
        // A file that can be read but not written (a read-only data directory) still holds the
        // player's progress: play from it, and say that nothing will be kept.
        auto readable = OpenImpl(path, &movedAside, PrefsAccess::ReadOnly);
        if (readable) {
            text = "preferences database " + Quoted(path.string()) +
                   " cannot be written; playing from what it holds: changes will not be kept (" + text + ")";
            return std::move(readable).Value();
        }
        text += "; " + readable.Error();
    }
    text += "; preferences are kept in memory only and will not be saved";
    return OpenMemoryStore();
}

bool PrefsStore::SetInt(const std::string& key, int32_t value) {
    return _impl->Write({Change::Kind::Set, key, MakeValue(PrefType::Int, value)});
}

bool PrefsStore::SetLong(const std::string& key, int64_t value) {
    return _impl->Write({Change::Kind::Set, key, MakeValue(PrefType::Long, value)});
}

bool PrefsStore::SetFloat(const std::string& key, float value) {
    return _impl->Write({Change::Kind::Set, key, MakeValue(PrefType::Float, 0, static_cast<double>(value))});
}

bool PrefsStore::SetBool(const std::string& key, bool value) {
    return _impl->Write({Change::Kind::Set, key, MakeValue(PrefType::Bool, value ? 1 : 0)});
}

bool PrefsStore::SetString(const std::string& key, const std::string& value) {
    return _impl->Write({Change::Kind::Set, key, MakeValue(PrefType::String, 0, 0.0, value)});
}

int32_t PrefsStore::GetInt(const std::string& key, int32_t defaultValue) const {
    auto value = _impl->Read(key, PrefType::Int);
    return value ? static_cast<int32_t>(value->integer) : defaultValue;
}

int64_t PrefsStore::GetLong(const std::string& key, int64_t defaultValue) const {
    auto value = _impl->Read(key, PrefType::Long);
    return value ? value->integer : defaultValue;
}

float PrefsStore::GetFloat(const std::string& key, float defaultValue) const {
    auto value = _impl->Read(key, PrefType::Float);
    return value ? static_cast<float>(value->real) : defaultValue;
}

bool PrefsStore::GetBool(const std::string& key, bool defaultValue) const {
    auto value = _impl->Read(key, PrefType::Bool);
    return value ? value->integer != 0 : defaultValue;
}

std::string PrefsStore::GetString(const std::string& key, const std::string& defaultValue) const {
    auto value = _impl->Read(key, PrefType::String);
    return value ? std::move(value->text) : defaultValue;
}

bool PrefsStore::HasKey(const std::string& key) const { return _impl->Read(key).has_value(); }

std::optional<PrefEntry> PrefsStore::Get(const std::string& key) const {
    auto value = _impl->Read(key);
    if (!value) return std::nullopt;
    return ToEntry(key, *value);
}

void PrefsStore::DeleteKey(const std::string& key) { _impl->Write({Change::Kind::Delete, key, {}}); }

void PrefsStore::DeleteAll() { _impl->Write({Change::Kind::Clear, {}, {}}); }

bool PrefsStore::HasUncommittedChange(const std::string& key) const { return _impl->Touches(key); }

PrefsStore::Transaction::Transaction(PrefsStore& store) : _store(&store) { _store->_impl->BeginScope(); }

PrefsStore::Transaction::~Transaction() {
    if (_store) Commit();
}

bool PrefsStore::Transaction::Commit() {
    if (!_store) return _committed;
    _committed = _store->_impl->EndScope();
    _store = nullptr;
    return _committed;
}

std::vector<PrefEntry> PrefsStore::List() const {
    std::lock_guard guard(_impl->lock);
    sqlite3_stmt* statement = _impl->list;
    StatementUse use(statement);
    std::vector<PrefEntry> entries;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        auto value = Decode(statement, 1, 2);
        if (!value) continue;
        const auto* key = static_cast<const char*>(sqlite3_column_blob(statement, 0));
        const int size = sqlite3_column_bytes(statement, 0);
        entries.push_back(ToEntry(key ? std::string(key, static_cast<size_t>(size)) : std::string(), *value));
    }
    if (rc != SQLITE_DONE)
        EngineLog::Error("preferences: could not list " + _impl->name + ": " + ErrorText(_db, rc));
    if (_impl->applied || _impl->kept.empty()) return entries;
    // Changes waiting for a commit show as they will be (key order is byte order, as SQLite's).
    std::map<std::string, PrefEntry> merged;
    for (auto& entry : entries) merged.emplace(entry.key, std::move(entry));
    for (const Change& change : _impl->kept) {
        if (change.kind == Change::Kind::Clear) merged.clear();
        else if (change.kind == Change::Kind::Delete) merged.erase(change.key);
        else merged.insert_or_assign(change.key, ToEntry(change.key, change.value));
    }
    entries.clear();
    for (auto& [key, entry] : merged) entries.push_back(std::move(entry));
    return entries;
}

namespace {

// The store of the running engine's run, closed with the engine: a new engine is a new run with
// nothing of the last one's preferences but what is on disk. Set while no engine runs (the
// program opens its database before it starts the engine), it is the next engine's.
struct PrefsInUse {
    std::unique_ptr<PrefsStore> store;
};

} // namespace

void Preferences::Use(std::unique_ptr<PrefsStore> store) {
    Service<PrefsInUse>().store = store ? std::move(store) : OpenMemoryStore();
}

PrefsStore& Preferences::Store() {
    auto& inUse = Service<PrefsInUse>();
    if (!inUse.store) inUse.store = OpenMemoryStore();
    return *inUse.store;
}

fs::path DefaultDataDirectory() {
    // XDG says to ignore a relative XDG_DATA_HOME.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg) / "roofshot";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local" / "share" / "roofshot";
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir && *user->pw_dir)
        return fs::path(user->pw_dir) / ".local" / "share" / "roofshot";
    return fs::path("roofshot-data");
}

fs::path PrefsFile(const fs::path& dataDir) { return dataDir / "prefs.sqlite3"; }

} // namespace Platform
