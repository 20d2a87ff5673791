#pragma once
// The engine's key-value preferences store: ints, 64-bit ints, floats, bools and strings by key,
// kept in one SQLite table (key primary key, type, value) in WAL mode. Every write is committed
// at once, so a kill at any moment loses no value that was written; writes that belong together
// are committed together inside a Transaction (see there).
//
// PrefsStore is one open database. Preferences is the facade the game uses, over the store of
// the running engine's run: the run's context names the data directory whose database it opens
// (RunContext), and the store closes with the engine, so a new engine is a clean run by
// construction. A run without a data directory works on a private in-memory store.
// Reading a key as the wrong type answers the default, as phone preference stores do.
//
// Durability: WAL with synchronous=NORMAL. A committed write is in the WAL file (in the kernel's
// page cache at least) when the setter returns, so killing the process at any moment keeps it;
// only a power loss or kernel crash can take back the last commits, and in exchange a write costs
// no fsync on the main thread. Floats keep their exact bits (NaN is stored as NULL and reads back
// as a quiet NaN). Write and read errors go to the engine log; the setters never throw and answer
// whether the value was committed (inside a Transaction: taken into it), so a caller can keep what
// it could not save and try again.
//
// Rows that the table does not allow (an unknown type name, a missing key or type) or whose value
// does not fit their type are set aside when a writable file is opened: they move to the table
// "prefs_rejected" (with the reason) and a warning names them; every other row is kept. A store
// that cannot write the file leaves them in place and reads them as absent.
//
// Stores and the facade are for the main thread; a store serialises its own calls.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Result.h"

struct sqlite3;

namespace Platform {

enum class PrefType { Int, Long, Float, Bool, String };

const char* ToString(PrefType type);                       // "int", "long", "float", "bool", "string"
std::optional<PrefType> ParsePrefType(const std::string& text);

struct PrefEntry {
    std::string key;
    PrefType type;
    std::string value; // text form: decimal integers, shortest round-trip float, "true"/"false", raw string
};

enum class PrefsAccess { ReadWrite, ReadOnly };

class PrefsStore {
public:
    // Every write and delete made on the store while one lives goes into one SQLite transaction,
    // committed when the outermost scope ends (or Commit is called): a kill at any moment leaves
    // all of them or none. Scopes nest; an inner one joins the outer. Reads inside see the
    // writes. Nothing touches the database until the first write (which takes the write lock,
    // waiting as any write does).
    //
    // A transaction that cannot commit (the lock is held beyond the wait, the disk is full) rolls
    // back, logs it and loses nothing: its changes are kept in memory, in order, reads answer
    // them, and they are committed ahead of the next write or transaction, together with it.
    // A setter that could not apply its value inside a scope answers false, as outside one, so a
    // caller that keeps its own copy on a refused write still does.
    //
    // Main thread, like the store; the store must outlive the scope.
    class Transaction {
    public:
        explicit Transaction(PrefsStore& store);
        ~Transaction(); // commits unless Commit was called
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        // Ends the scope. The outermost answers whether everything it holds (and whatever was
        // kept from before) is committed; an inner one whether everything so far is held. A
        // second call answers the first's result.
        bool Commit();

    private:
        PrefsStore* _store;
        bool _committed = false;
    };

    // The side table that receives the rows the prefs table cannot hold.
    static constexpr const char* RejectedTable = "prefs_rejected";
    // How long a write waits for another connection's lock before it fails, unless the
    // environment variable BusyTimeoutVariable holds another number of milliseconds (0 to
    // 600000; read once a process). Players keep the default; tests that hold the lock from
    // another process shorten it so each refused write fails at once.
    static constexpr int DefaultBusyTimeoutMs = 5000;
    static constexpr const char* BusyTimeoutVariable = "ROOFSHOT_PREFS_BUSY_MS";

    // Opens (or creates) the database at path; ":memory:" gives a private in-memory store.
    // An unreadable or corrupt file is moved aside to "<name>.corrupt-<n>" and the failure says
    // so; it is never silently overwritten.
    // A missing file (and its missing parent directories) is created; any other failure (a
    // directory in the way, no permission, the database busy beyond the wait) is a failure that
    // names the file and why, and leaves the file where it is. A second process waits for a lock.
    // ReadOnly opens an existing file without writing anything to it or next to it (it works in
    // a directory this process cannot write); a corrupt file is then reported, not moved, and
    // every setter fails.
    static Result<std::unique_ptr<PrefsStore>> Open(const std::filesystem::path& path,
                                                    PrefsAccess access = PrefsAccess::ReadWrite);
    // What the game does at start: Open, and when the file was unreadable (and moved aside) a
    // fresh database in its place. A readable file that cannot be written (a read-only data
    // directory) is opened read-only: the game plays from what it holds and the warning says that
    // changes will not be kept. If no file can be opened at all it answers an in-memory store,
    // so the caller always gets a store. warning (may be null) receives what went wrong, empty
    // when nothing did; the caller logs it.
    static std::unique_ptr<PrefsStore> OpenOrRecover(const std::filesystem::path& path, std::string* warning);
    ~PrefsStore();
    PrefsStore(const PrefsStore&) = delete;
    PrefsStore& operator=(const PrefsStore&) = delete;

    // True when the value was committed (inside a Transaction: taken into it); a failure outside
    // a transaction is logged and leaves the old value.
    bool SetInt(const std::string& key, int32_t value);
    bool SetLong(const std::string& key, int64_t value);
    bool SetFloat(const std::string& key, float value);
    bool SetBool(const std::string& key, bool value);
    bool SetString(const std::string& key, const std::string& value);

    int32_t GetInt(const std::string& key, int32_t defaultValue = 0) const;
    int64_t GetLong(const std::string& key, int64_t defaultValue = 0) const;
    float GetFloat(const std::string& key, float defaultValue = 0.0f) const;
    bool GetBool(const std::string& key, bool defaultValue = false) const;
    std::string GetString(const std::string& key, const std::string& defaultValue = "") const;

    bool HasKey(const std::string& key) const;
    void DeleteKey(const std::string& key);
    void DeleteAll();
    std::optional<PrefEntry> Get(const std::string& key) const;
    std::vector<PrefEntry> List() const; // sorted by key

    // True while a change of the key (or a clear) is held in memory and not committed: in an open
    // transaction, or kept from one that could not commit.
    bool HasUncommittedChange(const std::string& key) const;

    const std::filesystem::path& Path() const { return _path; }
    // Opened read-only: nothing written is kept.
    bool IsReadOnly() const;
    // How long a write of this store waits for another connection's lock (the process's wait,
    // DefaultBusyTimeoutMs or the environment's, unless set here).
    void SetBusyTimeout(int milliseconds);

private:
    struct Impl; // prepared statements and the lock, kept for the store's life
    static Result<std::unique_ptr<PrefsStore>> OpenImpl(const std::filesystem::path& path, bool* movedAside,
                                                        PrefsAccess access);
    PrefsStore(sqlite3* db, std::filesystem::path path);
    sqlite3* _db;
    std::filesystem::path _path;
    std::unique_ptr<Impl> _impl;
};

class Preferences {
public:
    // A transaction on the store in use (Use must not change the store while one is open).
    class Transaction : public PrefsStore::Transaction {
    public:
        Transaction() : PrefsStore::Transaction(Store()) {}
    };

    // Makes the given store the running engine's (nullptr: a fresh in-memory store). Set while no
    // engine runs, it is the next engine's; it closes with the engine.
    static void Use(std::unique_ptr<PrefsStore> store);
    // The store in use; a fresh in-memory one when none was set for this run.
    static PrefsStore& Store();

    static bool SetInt(const std::string& key, int32_t value) { return Store().SetInt(key, value); }
    static bool SetLong(const std::string& key, int64_t value) { return Store().SetLong(key, value); }
    static bool SetFloat(const std::string& key, float value) { return Store().SetFloat(key, value); }
    static bool SetBool(const std::string& key, bool value) { return Store().SetBool(key, value); }
    static bool SetString(const std::string& key, const std::string& value) { return Store().SetString(key, value); }
    static int32_t GetInt(const std::string& key, int32_t d = 0) { return Store().GetInt(key, d); }
    static int64_t GetLong(const std::string& key, int64_t d = 0) { return Store().GetLong(key, d); }
    static float GetFloat(const std::string& key, float d = 0.0f) { return Store().GetFloat(key, d); }
    static bool GetBool(const std::string& key, bool d = false) { return Store().GetBool(key, d); }
    static std::string GetString(const std::string& key, const std::string& d = "") { return Store().GetString(key, d); }
    static bool HasKey(const std::string& key) { return Store().HasKey(key); }
    static void DeleteKey(const std::string& key) { Store().DeleteKey(key); }
    static void DeleteAll() { Store().DeleteAll(); }
};

// The data directory: $XDG_DATA_HOME/roofshot, else $HOME/.local/share/roofshot.
std::filesystem::path DefaultDataDirectory();
// The preferences database inside a data directory.
std::filesystem::path PrefsFile(const std::filesystem::path& dataDir);

} // namespace Platform
