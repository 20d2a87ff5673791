/*
 * Tests typed preferences kept in an SQLite file, from single values up to the process-wide facade
 * and the choice of data directory. The store tests write through PrefsStore and then look by
 * another route, such as a reopened store, a second store or a raw SQLite connection, so that a
 * value held only in memory can't pass for a saved one. Failures are provoked with real means:
 * damaged files, a second connection holding the write lock, and a limit on file size. Log
 * captures are opened after the set-up where a test counts messages, because each one is checked
 * for what was said since. Stores are closed by leaving a block or by reset() where the next step
 * replaces or damages the file itself.
 */
#include "platform/core/EngineLog.h"
#include "platform/os/Preferences.h"
#include "platform/os/RunContext.h"

#include <gtest/gtest.h>

#include "support/EngineTest.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"
#include <sqlite3.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <variant>

namespace fs = std::filesystem;
using Platform::EngineLog;
using Platform::LogChannel;
using Platform::PrefEntry;
using Platform::Preferences;
using Platform::PrefsStore;
using Platform::PrefType;

namespace {

// Each file names its folders after itself.
class TempDir : public TestSupport::TempDir {
public:
    TempDir() : TestSupport::TempDir("roofshot-prefs") {}
};

// Reads to the end of the stream without asking for a size first, so it also works for files under
// /proc. A file that can't be opened gives an empty string, not an error.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the whole file: without trunc's guarantee, a shorter text could leave the tail of the
// old content behind. Binary mode keeps the bytes exactly as given.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Pseudo-random but repeatable bytes: the same size and seed give the same content on every run.
// The unsigned multiplication may wrap, which is well defined.
std::string Garbage(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the lowest bits of such a generator repeat after a few
        // steps. With seed 1 the first state is 0x41C67EA6, so the first byte is 0xC6.
        b = static_cast<char>(seed >> 16);
    }
    return bytes;
}

// Opens a store that the test expects to work. On failure it records the error and returns null
// without ending the test, so callers check the pointer before they use it further.
std::unique_ptr<PrefsStore> OpenOk(const fs::path& path, Platform::PrefsAccess access = Platform::PrefsAccess::ReadWrite) {
    auto opened = PrefsStore::Open(path, access);
    EXPECT_TRUE(opened) << opened.Error();
    return opened ? std::move(opened).Value() : nullptr;
}

// Runs SQL on the file through a connection of its own, as another tool would.
std::string Sql(const fs::path& path, const std::string& sql) {
    // Rows come back as text, columns joined by "|" and each row ended by a newline. A statement
    // without rows gives "", which is why set-up statements are compared with "". An error is
    // appended to the result and so breaks that comparison.
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    std::string result;
    char* message = nullptr;
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int columns, char** values, char**) {
            auto& text = *static_cast<std::string*>(out);
            // The separator goes before each column but the first, so the values x and 1 become
            // "x|1". SQL NULL arrives as a null pointer and is written as NULL, which keeps it
            // apart from an empty text.
            for (int i = 0; i < columns; ++i) text += std::string(i ? "|" : "") + (values[i] ? values[i] : "NULL");
            text += "\n";
            return 0;
        },
        &result, &message);
    if (message) result += std::string("error: ") + message;
    // SQLite allocated the message, so SQLite must free it. After a success the pointer is still
    // null, which sqlite3_free accepts.
    sqlite3_free(message);
    sqlite3_close(db);
    return result;
}

using AnyValue = std::variant<int32_t, int64_t, float, bool, std::string>;

// Picks the setter from the type held in the variant, so a table of mixed values can be written in
// one loop. The branches are chosen at compile time, and a type not named here would fall through
// to SetString. The setter's result is dropped; callers find a failed write when they read back.
void Set(PrefsStore& store, const std::string& key, const AnyValue& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, int32_t>) store.SetInt(key, v);
            else if constexpr (std::is_same_v<T, int64_t>) store.SetLong(key, v);
            else if constexpr (std::is_same_v<T, float>) store.SetFloat(key, v);
            else if constexpr (std::is_same_v<T, bool>) store.SetBool(key, v);
            else store.SetString(key, v);
        },
        value);
}

PrefType TypeOf(const AnyValue& value) {
    // Indexed by the variant's position, so the order must match AnyValue exactly: a float is
    // alternative 2 and gives PrefType::Float. A new alternative needs an entry here and a branch
    // in Set and in ExpectStored.
    static constexpr PrefType types[] = {PrefType::Int, PrefType::Long, PrefType::Float, PrefType::Bool,
                                         PrefType::String};
    return types[value.index()];
}

// Reads the key back through its own typed getter and checks it bit for bit.
void ExpectStored(const PrefsStore& store, const std::string& key, const AnyValue& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // Each fallback differs from the value expected, so a key that is missing or has
            // another type can't pass by accident. For a bool the only such fallback is the
            // opposite value.
            if constexpr (std::is_same_v<T, int32_t>) EXPECT_EQ(store.GetInt(key, 12345), v);
            else if constexpr (std::is_same_v<T, int64_t>) EXPECT_EQ(store.GetLong(key, 12345), v);
            else if constexpr (std::is_same_v<T, bool>) EXPECT_EQ(store.GetBool(key, !v), v);
            else if constexpr (std::is_same_v<T, std::string>) EXPECT_EQ(store.GetString(key, "default"), v);
            else {
                const float got = store.GetFloat(key, 12345.0f);
                // NaN is unequal even to itself and needs a check of its own. Other floats are
                // compared by their bits, because == would take -0.0f and 0.0f for the same value.
                if (std::isnan(v)) EXPECT_TRUE(std::isnan(got)) << got;
                else EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(v)) << got << " vs " << v;
            }
        },
        value);
}

// One preference to write, with the text that the untyped views of the store, Get and List, must
// show for it.
struct RoundTrip {
    std::string key;
    AnyValue value;
    std::string text; // PrefEntry::value
};

const std::vector<RoundTrip>& RoundTrips() {
    // Built once, so the returned reference stays valid for the whole run. Keys must be unique,
    // because a test compares the number of cases with the number of stored rows. Strings with a
    // NUL inside need their length spelled out: without the 3, "a\0b" would end after the a. Float
    // texts are short forms that still name the same float, such as 0.1 for 0.1f.
    static const std::vector<RoundTrip> cases = {
        {"int.min", std::numeric_limits<int32_t>::min(), "-2147483648"},
        {"int.max", std::numeric_limits<int32_t>::max(), "2147483647"},
        {"int.zero", int32_t{0}, "0"},
        {"long.min", std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
        {"long.max", std::numeric_limits<int64_t>::max(), "9223372036854775807"},
        {"float.tenth", 0.1f, "0.1"},
        {"float.negative-zero", -0.0f, "-0"},
        {"float.whole", 3.0f, "3"}, // must stay a float, not become an int
        {"float.smallest", std::numeric_limits<float>::denorm_min(), "1e-45"},
        {"float.max", std::numeric_limits<float>::max(), "3.4028235e+38"},
        {"float.lowest", std::numeric_limits<float>::lowest(), "-3.4028235e+38"},
        {"float.inf", std::numeric_limits<float>::infinity(), "inf"},
        {"float.-inf", -std::numeric_limits<float>::infinity(), "-inf"},
        {"float.nan", std::numeric_limits<float>::quiet_NaN(), "nan"},
        {"bool.true", true, "true"},
        {"bool.false", false, "false"},
        {"string.empty", std::string(), ""},
        {"string.unicode", std::string("Größe – 日本語 🚀"), "Größe – 日本語 🚀"},
        {"string.nul", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"string.digits", std::string("007"), "007"}, // no numeric conversion of text
        {"string.sql", std::string("'); DROP TABLE prefs; --"), "'); DROP TABLE prefs; --"},
        {"string.large", std::string(200000, 'x'), std::string(200000, 'x')},
        // Keys are outside input too.
        {"", int32_t{7}, "7"},
        {"it's \"quoted\"", int64_t{-1}, "-1"},
        {"'); DELETE FROM prefs; --", std::string("still here"), "still here"},
        {"?1 :key @k $k %s", true, "true"},
        {"ключ 🔑", 2.5f, "2.5"},
        {std::string("nul\0key", 7), int32_t{9}, "9"},
    };
    return cases;
}

// Each test gets a new fixture object and with it a directory of its own. dir must stay declared
// before file, whose initializer uses it. Only the path is prepared: the file doesn't exist until
// a test creates it.
class PrefsStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path file = dir.Path() / "prefs.sqlite3";
};

} // namespace

TEST(PrefTypeTest, NamesRoundTripAndUnknownNamesAreRejected) {
    for (PrefType type : {PrefType::Int, PrefType::Long, PrefType::Float, PrefType::Bool, PrefType::String})
        EXPECT_EQ(Platform::ParsePrefType(Platform::ToString(type)), type);
    EXPECT_STREQ(Platform::ToString(PrefType::Long), "long");
    // Parsing wants the exact name: another case, a synonym or a trailing space is refused and not
    // guessed at.
    for (const char* text : {"", "Int", "integer", "double", "int "}) EXPECT_FALSE(Platform::ParsePrefType(text)) << text;
}

TEST_F(PrefsStoreTest, EveryTypeRoundTripsExactlyAndSurvivesReopening) {
    {
        auto store = OpenOk(file);
        ASSERT_TRUE(store);
        // All cases are written before the first is read, so a key with quotes or SQL in it that
        // damaged another row would show up in the loop below.
        for (const auto& c : RoundTrips()) Set(*store, c.key, c.value);
        for (const auto& c : RoundTrips()) {
            SCOPED_TRACE(c.key);
            ExpectStored(*store, c.key, c.value);
        }
    }
    // The first store was closed at the end of its block, so these values can only come from the
    // file.
    auto store = OpenOk(file);
    ASSERT_TRUE(store);
    for (const auto& c : RoundTrips()) {
        SCOPED_TRACE(c.key);
        ExpectStored(*store, c.key, c.value);
        // Get returns the type and the text form, where the typed getters return only the value.
        // Both views are checked against the same case.
        auto entry = store->Get(c.key);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->key, c.key);
        EXPECT_EQ(entry->type, TypeOf(c.value));
        EXPECT_EQ(entry->value, c.text);
    }

    auto entries = store->List();
    ASSERT_EQ(entries.size(), RoundTrips().size());
    // Strictly ascending neighbours prove two things at once: List is sorted by key, and no key
    // appears twice. The comparison goes by bytes, so keys outside ASCII come after the ASCII
    // ones.
    for (size_t i = 1; i < entries.size(); ++i) EXPECT_LT(entries[i - 1].key, entries[i].key);
    for (const auto& entry : entries) {
        auto same = store->Get(entry.key);
        ASSERT_TRUE(same) << entry.key;
        EXPECT_EQ(same->type, entry.type);
        EXPECT_EQ(same->value, entry.value);
    }
}

TEST_F(PrefsStoreTest, ReadingAsAnotherTypeGivesTheDefault) {
    auto store = OpenOk(file);
    ASSERT_TRUE(store);
    // The numbers differ from each other and from the fallbacks below, so a value left over from
    // an earlier round would be noticed.
    const std::vector<AnyValue> values = {int32_t{41}, int64_t{42}, 43.5f, true, std::string("44")};
    for (const auto& value : values) {
        SCOPED_TRACE(Platform::ToString(TypeOf(value)));
        Set(*store, "k", value);
        const PrefType type = TypeOf(value);
        // There is no conversion even where the value would fit: while the key holds the int 41,
        // GetLong answers its fallback -1, not 41.
        EXPECT_EQ(store->GetInt("k", -1), type == PrefType::Int ? 41 : -1);
        EXPECT_EQ(store->GetLong("k", -1), type == PrefType::Long ? 42 : -1);
        EXPECT_EQ(store->GetFloat("k", -1.0f), type == PrefType::Float ? 43.5f : -1.0f);
        EXPECT_EQ(store->GetBool("k", false), type == PrefType::Bool);
        EXPECT_EQ(store->GetString("k", "none"), type == PrefType::String ? "44" : "none");
        EXPECT_TRUE(store->HasKey("k"));
        ASSERT_TRUE(store->Get("k"));
        EXPECT_EQ(store->Get("k")->type, type); // each overwrite also replaces the type
        // All five writes use the same key, so the row must be replaced and never joined by a
        // second one.
        EXPECT_EQ(store->List().size(), 1u);
    }
    EXPECT_EQ(store->GetInt("missing", 5), 5);
    EXPECT_EQ(store->GetString("missing", "d"), "d");
    EXPECT_FALSE(store->Get("missing"));
}

TEST_F(PrefsStoreTest, HasKeyDeleteKeyAndDeleteAllPersist) {
    // Captures from the start, because the last check also covers the deletion of a key that was
    // never set: that must not count as an error.
    EngineLog::Capture log;
    {
        auto store = OpenOk(file);
        ASSERT_TRUE(store);
        store->SetInt("a", 1);
        store->SetString("b", "two");
        store->SetBool("c", false);
        EXPECT_TRUE(store->HasKey("a"));
        EXPECT_TRUE(store->HasKey("c")); // a false bool is still there
        EXPECT_FALSE(store->HasKey("A"));

        // Deleting is tried on a key that exists and on one that doesn't; neither may disturb "b"
        // and "c", which the next block finds again after reopening.
        store->DeleteKey("a");
        store->DeleteKey("never-set");
        EXPECT_FALSE(store->HasKey("a"));
        EXPECT_EQ(store->GetInt("a", -7), -7);
        EXPECT_TRUE(store->HasKey("b"));
    }
    {
        auto store = OpenOk(file);
        ASSERT_TRUE(store);
        EXPECT_FALSE(store->HasKey("a"));
        ASSERT_EQ(store->List().size(), 2u);
        store->DeleteAll();
        EXPECT_TRUE(store->List().empty());
        store->SetInt("after", 1); // the table is still usable after a clear
    }
    auto store = OpenOk(file);
    ASSERT_TRUE(store);
    ASSERT_EQ(store->List().size(), 1u);
    EXPECT_EQ(store->List()[0].key, "after");
    EXPECT_TRUE(log.On(LogChannel::Error).empty());
}

TEST_F(PrefsStoreTest, EachWriteIsVisibleToAnotherConnectionAtOnce) {
    // What the CLI relies on while the game holds the file open.
    auto game = OpenOk(file);
    auto tool = OpenOk(file);
    ASSERT_TRUE(game && tool);
    game->SetInt("coins", 10);
    EXPECT_EQ(tool->GetInt("coins"), 10);
    // The tool writes and the game reads this time, so neither store may keep answering from a
    // copy of its own: the game last wrote 10 and must now see 99.
    tool->SetInt("coins", 99);
    tool->DeleteKey("other");
    EXPECT_EQ(game->GetInt("coins"), 99);
    game->DeleteAll();
    EXPECT_FALSE(tool->HasKey("coins"));
}

TEST_F(PrefsStoreTest, AWriteWaitsForAnotherWritersLockInsteadOfFailing) {
    auto store = OpenOk(file);
    ASSERT_TRUE(store);
    store->SetInt("n", 1);

    sqlite3* other = nullptr;
    // BEGIN IMMEDIATE takes the write lock at once, and the update to 2 stays uncommitted until
    // COMMIT. Until then a write through the store has to wait.
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE prefs SET value = 2 WHERE key = 'n'", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);

    EngineLog::Capture log;
    // 0 means that the thread hasn't reported itself yet; no running thread has that id.
    std::atomic<pid_t> writerThread{0};
    std::atomic<bool> writerDone{false};
    std::thread writer([&] {
        // The kernel's thread id is needed here, since /proc lists the threads of a process under
        // it and std::thread::id doesn't give it.
        writerThread = ::gettid();
        store->SetInt("m", 3);
        writerDone = true;
    });
    // Release the lock only once the writer is seen sleeping in SQLite's busy wait, so the wait
    // itself is what this checks (no timing guess). A writer that gives up ends the loop too.
    while (writerThread == 0) std::this_thread::yield();
    const fs::path syscallFile = "/proc/self/task/" + std::to_string(writerThread.load()) + "/syscall";
    while (!writerDone) {
        const std::string call = ReadBytes(syscallFile);
        // The file starts with the number of the system call the thread is blocked in. A running
        // thread shows the word "running", and a finished one has no file; both give 0 here, so
        // the loop looks again.
        const long number = std::strtol(call.c_str(), nullptr, 10);
        // These are the call numbers of x86-64 Linux. Other architectures number their calls
        // differently, so a port has to change both.
        if (number == 35 /* nanosleep */ || number == 230 /* clock_nanosleep */) break;
        std::this_thread::yield();
    }
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    writer.join();
    sqlite3_close(other);

    EXPECT_TRUE(log.On(LogChannel::Error).empty()) << log.On(LogChannel::Error)[0];
    // Both writes must have survived: 3 from the writer that waited, and 2 from the connection it
    // waited for.
    EXPECT_EQ(store->GetInt("m"), 3);
    EXPECT_EQ(store->GetInt("n"), 2);
}

TEST_F(PrefsStoreTest, ANewFileIsCreatedWithItsDirectoriesInWalMode) {
    // None of the three directories between the temporary one and the file exists yet, so opening
    // has to create them all.
    const fs::path nested = dir.Path() / "a" / "b" / "c" / "prefs.sqlite3";
    {
        auto store = OpenOk(nested);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->Path(), nested);
        store->SetInt("x", 1);
    }
    EXPECT_TRUE(fs::is_regular_file(nested));
    // WAL mode is recorded in the database file itself, so a new connection that never asked for
    // it still reports it.
    EXPECT_EQ(Sql(nested, "PRAGMA journal_mode"), "wal\n");
    EXPECT_EQ(Sql(nested, "SELECT key, type, value FROM prefs"), "x|int|1\n");
}

TEST_F(PrefsStoreTest, RowsThatDoNotMatchTheirTypeReadAsAbsent) {
    {
        auto store = OpenOk(file);
        ASSERT_TRUE(store);
        store->SetInt("good", 1);
    }
    // As left by someone editing the file by hand.
    ASSERT_EQ(Sql(file, "INSERT INTO prefs VALUES ('text.int', 'int', 'abc'), ('wide.int', 'int', 5000000000), "
                        "('text.bool', 'bool', 'yes'), ('whole.float', 'float', 3)"),
              "");
    auto store = OpenOk(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->GetInt("text.int", -1), -1);
    // 5000000000 is above the int maximum of 2147483647. Its low 32 bits alone would read as
    // 705032704, a believable but wrong number, so the whole row counts as absent.
    EXPECT_EQ(store->GetInt("wide.int", -1), -1); // never truncated to 32 bits
    EXPECT_FALSE(store->HasKey("wide.int"));
    // The fallback is true, so a text taken for false would be seen.
    EXPECT_EQ(store->GetBool("text.bool", true), true);
    // A whole number in a float row is still a number and converts exactly, so unlike the other
    // three rows this one is accepted and also listed below.
    EXPECT_EQ(store->GetFloat("whole.float"), 3.0f);
    std::vector<std::string> keys;
    for (const auto& entry : store->List()) keys.push_back(entry.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"good", "whole.float"}));
}

TEST_F(PrefsStoreTest, RowsTheTableDoesNotAllowAreSetAsideAndTheRestIsKept) {
    {
        auto store = OpenOk(file);
        ASSERT_TRUE(store);
        store->SetInt("CurrencyAmount", 640);
        store->SetString("name", "kept");
    }
    // Written by a build that knew another type, or by a tool that ignored the table's rules.
    ASSERT_EQ(Sql(file, "PRAGMA ignore_check_constraints=ON; "
                        "INSERT INTO prefs VALUES ('speed', 'double', 1.5), ('blank', '', 1), ('text.int', 'int', 'abc')"),
              "");
    // The capture starts before the store is opened, since the opening itself moves the bad rows
    // and reports them.
    EngineLog::Capture log;
    auto store = OpenOk(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->GetInt("CurrencyAmount"), 640);
    EXPECT_EQ(store->GetString("name"), "kept");
    EXPECT_EQ(store->List().size(), 2u);
    // One warning covers all three rows, and it has to name each key with its reason.
    ASSERT_EQ(log.On(LogChannel::Warning).size(), 1u);
    const std::string warning = log.On(LogChannel::Warning)[0];
    for (const char* part : {"set 3 rows", "prefs_rejected", "'speed' (unknown type 'double')", "'blank' (unknown type '')",
                             "'text.int' (text value does not fit type 'int')"})
        EXPECT_NE(warning.find(part), std::string::npos) << part << " in " << warning;
    // Bad rows alone don't condemn the file: it stays in place, and only those rows leave the
    // prefs table.
    EXPECT_FALSE(fs::exists(file.string() + ".corrupt-1"));
    EXPECT_EQ(Sql(file, "SELECT key, type, value, reason FROM prefs_rejected ORDER BY key"),
              "blank||1|unknown type ''\nspeed|double|1.5|unknown type 'double'\n"
              "text.int|int|abc|text value does not fit type 'int'\n");
    // quick_check tests CHECK constraints as well, so "ok" shows that no row the table forbids is
    // left in it.
    EXPECT_EQ(Sql(file, "PRAGMA quick_check"), "ok\n");
    store->SetInt("speed", 3); // the key is free again
    EXPECT_EQ(store->GetInt("speed"), 3);
    store.reset();

    // The second opening finds only valid rows in prefs, so it has nothing to move and logs
    // nothing at all.
    log.Clear();
    EXPECT_EQ(OpenOk(file)->GetInt("CurrencyAmount"), 640);
    EXPECT_TRUE(log.Lines().empty()); // set aside once
}

TEST_F(PrefsStoreTest, AReadOnlyStoreReadsEverythingAndKeepsNothing) {
    {
        auto store = OpenOk(file);
        ASSERT_TRUE(store);
        store->SetInt("PlayerLevel", 7);
    }
    auto store = OpenOk(file, Platform::PrefsAccess::ReadOnly);
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->IsReadOnly());
    EXPECT_EQ(store->GetInt("PlayerLevel"), 7);
    EngineLog::Capture log;
    // The setters answer false without changing what the store reads: the level is still 7
    // afterwards, here and in the file.
    EXPECT_FALSE(store->SetInt("PlayerLevel", 8));
    EXPECT_FALSE(store->SetString("other", "x"));
    ASSERT_EQ(log.On(LogChannel::Error).size(), 1u); // said once, not at every save
    EXPECT_NE(log.On(LogChannel::Error)[0].find("read-only"), std::string::npos) << log.On(LogChannel::Error)[0];
    EXPECT_EQ(store->GetInt("PlayerLevel"), 7);
    EXPECT_EQ(Sql(file, "SELECT value FROM prefs WHERE key = 'PlayerLevel'"), "7\n");

    // Read-only access must not create anything, so a missing file is an error here, where
    // read-write access would start a new database.
    const auto missing = PrefsStore::Open(dir.Path() / "missing.sqlite3", Platform::PrefsAccess::ReadOnly);
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.Error().find("no such file"), std::string::npos) << missing.Error();
    EXPECT_FALSE(fs::exists(dir.Path() / "missing.sqlite3"));
}

namespace {

// One way to spoil the file. The name becomes part of the test's name, so it has to be unique and
// made of letters, digits or underscores. make returns void because the ASSERT macros used in some
// of them demand it.
struct CorruptCase {
    const char* name;
    void (*make)(const fs::path& file);
};

void MakeGarbage(const fs::path& file) { WriteBytes(file, Garbage(3000, 1)); }

void MakeTruncated(const fs::path& file) {
    {
        // 40 values of 3000 characters give at least 120000 bytes, spread over many pages. The
        // block closes the store before the file is read, so that SQLite moves the content of its
        // write-ahead log into the main file.
        auto store = OpenOk(file);
        for (int i = 0; i < 40; ++i) store->SetString("key" + std::to_string(i), std::string(3000, 'a' + i % 26));
    }
    const std::string whole = ReadBytes(file);
    ASSERT_GT(whole.size(), 8192u);
    // The first half keeps a valid header, but it describes a database twice as long, so pages it
    // refers to are gone.
    WriteBytes(file, whole.substr(0, whole.size() / 2));
}

// A sound SQLite database, but without a prefs table: it belongs to something else, and the store
// treats it like a damaged one.
void MakeOtherDatabase(const fs::path& file) { ASSERT_EQ(Sql(file, "CREATE TABLE scores(name, points)"), ""); }

// Here the table has the right name but not the key, type and value columns, so finding a table
// called prefs isn't enough for the store.
void MakeWrongColumns(const fs::path& file) { ASSERT_EQ(Sql(file, "CREATE TABLE prefs(name TEXT, data)"), ""); }

// The 15 characters and their NUL form SQLite's 16-byte signature. With the 84 bytes of garbage
// that makes 100, the length of a database header: the file is recognised as SQLite's, but the
// rest of the header is nonsense.
void MakeHeaderOnly(const fs::path& file) { WriteBytes(file, std::string("SQLite format 3\0", 16) + Garbage(84, 2)); }

class CorruptFileTest : public ::testing::TestWithParam<CorruptCase> {
protected:
    TempDir dir;
    fs::path file = dir.Path() / "prefs.sqlite3";
};

} // namespace

TEST_P(CorruptFileTest, IsReportedAndMovedAsideUntouched) {
    GetParam().make(file);
    // An ASSERT inside make only leaves make, not this test. Without this line the test would go
    // on with a file that was never spoiled as intended.
    ASSERT_FALSE(HasFailure());
    // Taken before the opening, so that the comparison below shows the moved file to be unchanged,
    // byte for byte.
    const std::string bytes = ReadBytes(file);
    const fs::path aside = file.string() + ".corrupt-1";

    const auto opened = PrefsStore::Open(file);
    const std::string& error = opened.Error();
    EXPECT_FALSE(opened);
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    EXPECT_NE(error.find("moved it aside to \"" + aside.string() + "\""), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(ReadBytes(aside), bytes);

    // The caller's next step, as the game does it: a fresh store where the bad one was.
    auto fresh = OpenOk(file);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->List().empty());
    // Compared again after the fresh store was created, which must not write to the file set aside
    // or move anything over it.
    EXPECT_EQ(ReadBytes(aside), bytes);
}

// The lambda names each instance after its case, so a failure shows "Truncated" and not just an
// index.
INSTANTIATE_TEST_SUITE_P(Kinds, CorruptFileTest,
                         ::testing::Values(CorruptCase{"Garbage", MakeGarbage}, CorruptCase{"Truncated", MakeTruncated},
                                           CorruptCase{"OtherDatabase", MakeOtherDatabase},
                                           CorruptCase{"WrongColumns", MakeWrongColumns},
                                           CorruptCase{"HeaderOnly", MakeHeaderOnly}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrefsStoreTest, MovesAsideToTheFirstFreeNumberWithItsCompanionFiles) {
    WriteBytes(file.string() + ".corrupt-1", "an earlier one");
    // Number 1 is taken by a database and number 2 only by a companion file. Number 2 still counts
    // as taken, because moving a wal there would overwrite the stray one, so the first free number
    // is 3.
    WriteBytes(file.string() + ".corrupt-2-wal", "a stray wal of another");
    const std::string db = Garbage(3000, 3), wal = Garbage(5000, 4);
    WriteBytes(file, db);
    WriteBytes(file.string() + "-wal", wal);
    WriteBytes(file.string() + "-shm", Garbage(32768, 5));

    const auto opened = PrefsStore::Open(file);
    EXPECT_FALSE(opened);
    EXPECT_NE(opened.Error().find(".corrupt-3\""), std::string::npos) << opened.Error();
    EXPECT_EQ(ReadBytes(file.string() + ".corrupt-1"), "an earlier one");
    EXPECT_EQ(ReadBytes(file.string() + ".corrupt-3"), db);
    EXPECT_EQ(ReadBytes(file.string() + ".corrupt-3-wal"), wal);
    // Only the presence of this file is checked. The -shm file is SQLite's index over the wal and
    // can be rebuilt from it, so its content is no data to preserve.
    EXPECT_TRUE(fs::exists(file.string() + ".corrupt-3-shm"));
    // All three old names must be free: a wal left behind would otherwise lie next to the fresh
    // database created under the same name.
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(file.string() + suffix)) << suffix;
}

TEST_F(PrefsStoreTest, APathThatCannotBeOpenedIsReportedAndLeftAlone) {
    const fs::path directory = dir.Path() / "prefs.sqlite3";
    fs::create_directory(directory);
    const fs::path blocker = dir.Path() / "plain-file";
    WriteBytes(blocker, "x");

    // The three paths are a directory, a path that runs through a plain file, and an empty path.
    // None of them holds a damaged database, so an error is due but no moving aside, which the
    // checks after the loop confirm.
    for (const fs::path& path : {directory, blocker / "prefs.sqlite3", fs::path()}) {
        SCOPED_TRACE(path);
        const auto opened = PrefsStore::Open(path);
        EXPECT_FALSE(opened);
        EXPECT_NE(opened.Error(), "");
    }
    EXPECT_TRUE(fs::is_directory(directory));
    EXPECT_EQ(ReadBytes(blocker), "x");
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().string().find("corrupt"), std::string::npos) << entry.path();
}

TEST_F(PrefsStoreTest, OpenOrRecoverStartsFreshAndKeepsTheBadFile) {
    {
        // Filled beforehand to show that a healthy opening clears the text, so callers may test it
        // for emptiness without resetting it.
        std::string warning = "stale";
        auto healthy = PrefsStore::OpenOrRecover(file, &warning);
        ASSERT_TRUE(healthy);
        EXPECT_EQ(warning, "");
        healthy->SetInt("kept", 1);
    }
    // The warning may be null when the caller doesn't want it. The temporary store closes at the
    // end of this statement, before the file is overwritten below.
    EXPECT_EQ(PrefsStore::OpenOrRecover(file, nullptr)->GetInt("kept"), 1);

    const std::string garbage = Garbage(4096, 6);
    WriteBytes(file, garbage);
    std::string warning;
    {
        auto store = PrefsStore::OpenOrRecover(file, &warning);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->Path(), file);
        EXPECT_NE(warning.find(".corrupt-1"), std::string::npos) << warning;
        EXPECT_NE(warning.find("starting with empty preferences"), std::string::npos) << warning;
        EXPECT_TRUE(store->List().empty());
        store->SetInt("new", 2);
    }
    EXPECT_EQ(ReadBytes(file.string() + ".corrupt-1"), garbage);
    EXPECT_EQ(OpenOk(file)->GetInt("new"), 2);
}

TEST_F(PrefsStoreTest, OpenOrRecoverFallsBackToMemoryWhenNoFileCanBeOpened) {
    // A plain file can't serve as a directory, so neither the database nor a fresh replacement can
    // be created under it. Memory is then the only place left, and the store still has to work.
    const fs::path blocker = dir.Path() / "plain-file";
    WriteBytes(blocker, "x");
    std::string warning;
    auto store = PrefsStore::OpenOrRecover(blocker / "prefs.sqlite3", &warning);
    ASSERT_TRUE(store);
    EXPECT_NE(warning.find("in memory only"), std::string::npos) << warning;
    store->SetInt("k", 1);
    EXPECT_EQ(store->GetInt("k"), 1);
}

using TestSupport::FileSizeLimit;

TEST_F(PrefsStoreTest, AFailedWriteIsLoggedAndKeepsTheOldValue) {
    auto store = OpenOk(file);
    ASSERT_TRUE(store);
    store->SetString("save", "old");
    store->SetInt("coins", 5);

    uintmax_t largest = 0;
    // The store is open, so SQLite's companion files are in the directory too. The limit has to
    // lie above the largest of them all, or even a small write could fail.
    for (const auto& entry : fs::directory_iterator(dir.Path())) largest = std::max(largest, entry.file_size());
    {
        EngineLog::Capture log;
        // Leaves 16384 bytes above the largest file, while the value below has 1048576, so that
        // write can't fit. The limit and the capture end with the block, and the later writes
        // succeed again.
        FileSizeLimit limit(largest + 16384);
        EXPECT_FALSE(store->SetString("save", std::string(1 << 20, 'n')));
        ASSERT_EQ(log.On(LogChannel::Error).size(), 1u);
        EXPECT_NE(log.On(LogChannel::Error)[0].find("could not save \"save\""), std::string::npos)
            << log.On(LogChannel::Error)[0];
    }
    EngineLog::Capture log;
    EXPECT_EQ(store->GetString("save"), "old");
    EXPECT_TRUE(store->SetString("save", "new"));
    EXPECT_EQ(store->GetString("save"), "new");
    EXPECT_EQ(store->GetInt("coins"), 5);
    EXPECT_TRUE(log.Lines().empty());
    // Closes the store first, so that the check sees the file as the failed write and the later
    // ones finally left it.
    store.reset();
    EXPECT_EQ(Sql(file, "PRAGMA integrity_check"), "ok\n");
}

namespace {

// A connection of another process that holds the write lock until it goes.
class OtherWriter {
public:
    explicit OtherWriter(const fs::path& path) {
        sqlite3_open(path.c_str(), &_db);
        // Takes the write lock without changing any data. The result is kept in a member because
        // gtest's ASSERT macros can't be used in a constructor; a test can assert it afterwards.
        locked = sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~OtherWriter() { Release(); }
    void Release() {
        // Makes a second call harmless: the destructor calls Release again after a test has
        // already done so.
        if (!_db) return;
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(_db);
        _db = nullptr;
    }
    bool locked = false;

private:
    sqlite3* _db = nullptr;
};

} // namespace

TEST_F(PrefsStoreTest, ATransactionCommitsItsWritesTogetherAndNestedScopesJoinIt) {
    auto store = OpenOk(file);
    auto tool = OpenOk(file); // another connection, as `roofshot prefs` would have
    ASSERT_TRUE(store && tool);
    // Committed before the transaction starts, so the second connection has old values to go on
    // seeing while the scope is open.
    store->SetInt("coins", 5);
    store->SetString("gone", "x");
    {
        PrefsStore::Transaction outer(*store);
        EXPECT_TRUE(store->SetInt("coins", 645));
        {
            PrefsStore::Transaction inner(*store);
            EXPECT_TRUE(store->SetInt("level", 2));
            store->DeleteKey("gone");
            EXPECT_TRUE(inner.Commit()); // joins the outer: nothing is committed yet
        }
        EXPECT_EQ(store->GetInt("coins"), 645) << "reads inside see the writes";
        EXPECT_FALSE(store->HasKey("gone"));
        // The question is answered for each key: an open transaction alone doesn't make "other"
        // count as changed.
        EXPECT_TRUE(store->HasUncommittedChange("level"));
        EXPECT_FALSE(store->HasUncommittedChange("other"));
        // The inner Commit has returned true by now, yet the second connection still reads 5. Only
        // the outer scope's commit publishes the writes of both.
        EXPECT_EQ(tool->GetInt("coins"), 5);
        EXPECT_FALSE(tool->HasKey("level"));
        EXPECT_TRUE(tool->HasKey("gone"));
        EXPECT_TRUE(outer.Commit());
        EXPECT_TRUE(outer.Commit()) << "a second call answers the first's result";
    }
    EXPECT_EQ(tool->GetInt("coins"), 645);
    EXPECT_EQ(tool->GetInt("level"), 2);
    EXPECT_FALSE(tool->HasKey("gone"));
    EXPECT_FALSE(store->HasUncommittedChange("level"));

    // A scope that writes nothing touches nothing, even while another writer holds the lock.
    OtherWriter other(file);
    ASSERT_TRUE(other.locked);
    EngineLog::Capture log;
    PrefsStore::Transaction idle(*store);
    EXPECT_TRUE(idle.Commit());
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(PrefsStoreTest, ATransactionThatCannotCommitKeepsEveryChangeAndTheNextCommitTakesThem) {
    auto store = OpenOk(file);
    ASSERT_TRUE(store);
    store->SetBusyTimeout(20); // the lock below outlasts any wait
    store->SetInt("PlayerLevel", 1);
    store->SetString("note", "old");

    auto other = std::make_unique<OtherWriter>(file);
    ASSERT_TRUE(other->locked);
    EngineLog::Capture log;
    {
        PrefsStore::Transaction transaction(*store);
        // False means "not in the file", not "lost". Once the first write is refused, the scope
        // keeps this and each later change in memory, in order, so that they can be committed
        // together.
        EXPECT_FALSE(store->SetInt("PlayerLevel", 2)) << "not applied: the lock is taken";
        EXPECT_FALSE(store->SetInt("gmProgressLevel", 2)) << "nor anything after it in the scope";
        store->DeleteKey("note");
        EXPECT_FALSE(transaction.Commit());
    }
    ASSERT_EQ(log.On(LogChannel::Error).size(), 1u) << "said once, when the first write was refused";
    EXPECT_TRUE(log.Contains(LogChannel::Error, "could not save \"PlayerLevel\""));
    EXPECT_TRUE(log.Contains(LogChannel::Error, "kept in memory and saved together with the next change"));
    // Kept in memory, in order: the game reads what it wrote; the file has none of it.
    EXPECT_EQ(store->GetInt("PlayerLevel"), 2);
    // The fallback is 1 and not 2, so the answer can only come from the change held in memory.
    EXPECT_EQ(store->GetInt("gmProgressLevel", 1), 2);
    EXPECT_FALSE(store->HasKey("note"));
    EXPECT_TRUE(store->HasUncommittedChange("gmProgressLevel"));
    // Flattens List to "key=value" texts for one comparison. The held changes are laid over the
    // file's rows: "note" is missing because its deletion waits too. P sorts before g, as capitals
    // come first in byte order.
    const std::vector<std::string> listed = [&] {
        std::vector<std::string> keys;
        for (const auto& entry : store->List()) keys.push_back(entry.key + "=" + entry.value);
        return keys;
    }();
    EXPECT_EQ(listed, (std::vector<std::string>{"PlayerLevel=2", "gmProgressLevel=2"}));
    EXPECT_EQ(Sql(file, "SELECT key, value FROM prefs ORDER BY key"), "PlayerLevel|1\nnote|old\n");

    // A single write while they wait goes with them, or waits with them.
    EXPECT_FALSE(store->SetInt("coins", 7));
    EXPECT_EQ(store->GetInt("coins"), 7);
    other->Release();
    log.Clear();
    // An empty transaction is enough to commit what waits (the stats store opens one per save).
    EXPECT_TRUE(PrefsStore::Transaction(*store).Commit());
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(store->HasUncommittedChange("gmProgressLevel"));
    EXPECT_EQ(Sql(file, "SELECT key, value FROM prefs ORDER BY key"), "PlayerLevel|2\ncoins|7\ngmProgressLevel|2\n");

    // A single write outside a transaction that is refused is not kept, as always: its caller
    // hears false and keeps the value itself.
    other = std::make_unique<OtherWriter>(file);
    EXPECT_FALSE(store->SetInt("coins", 8));
    EXPECT_EQ(store->GetInt("coins"), 7);
    EXPECT_FALSE(store->HasUncommittedChange("coins"));
}

TEST_F(PrefsStoreTest, AFullDiskRollsTheTransactionBackWithoutLosingItsValues) {
    auto store = OpenOk(file);
    ASSERT_TRUE(store);
    store->SetInt("coins", 5);
    uintmax_t largest = 0;
    for (const auto& entry : fs::directory_iterator(dir.Path())) largest = std::max(largest, entry.file_size());
    {
        EngineLog::Capture log;
        FileSizeLimit limit(largest + 16384);
        PrefsStore::Transaction transaction(*store);
        // True, because the lock is free and the small write fits: it is applied inside the
        // transaction. The rollback later takes it out of the file again, though not out of
        // memory.
        EXPECT_TRUE(store->SetInt("coins", 640));
        store->SetString("save", std::string(1 << 20, 'n')); // fails here or at the commit
        EXPECT_FALSE(transaction.Commit());
        EXPECT_TRUE(log.Contains(LogChannel::Error, "are kept in memory and saved together with the next change"));
    }
    EXPECT_EQ(Sql(file, "SELECT value FROM prefs WHERE key = 'coins'"), "5\n") << "all or none";
    // The file went back to 5, but the store answers with the 640 that it still holds for the next
    // commit.
    EXPECT_EQ(store->GetInt("coins"), 640);
    EXPECT_EQ(store->GetString("save").size(), size_t{1} << 20);
    EXPECT_TRUE(store->SetBool("sound", true)); // room again: everything goes in
    // The single write of "sound" took the waiting changes along. The second column is a length:
    // 640 has 3 characters, the long text 1048576, and the stored bool 1.
    EXPECT_EQ(Sql(file, "SELECT key, length(value) FROM prefs ORDER BY key"), "coins|3\nsave|1048576\nsound|1\n");
    store.reset();
    EXPECT_EQ(Sql(file, "PRAGMA integrity_check"), "ok\n");
}

TEST_F(PrefsStoreTest, AClearInsideATransactionIsKeptLikeAnyOtherChange) {
    auto store = OpenOk(file);
    ASSERT_TRUE(store);
    store->SetBusyTimeout(20);
    store->SetInt("a", 1);
    store->SetInt("b", 2);
    OtherWriter other(file);
    {
        EngineLog::Capture log;
        PrefsStore::Transaction transaction(*store);
        // The clear comes first and "b" is set after it, and the held changes must keep that
        // order: clear, then b = 3 leaves one row, while the reverse would leave none.
        store->DeleteAll();
        EXPECT_FALSE(store->SetInt("b", 3));
        EXPECT_FALSE(transaction.Commit());
    }
    EXPECT_FALSE(store->HasKey("a"));
    EXPECT_TRUE(store->HasUncommittedChange("a")) << "the clear touches every key";
    EXPECT_EQ(store->GetInt("b"), 3);
    ASSERT_EQ(store->List().size(), 1u);
    other.Release();
    EXPECT_TRUE(PrefsStore::Transaction(*store).Commit());
    // Both old rows are gone and the new one is there, so the clear and the write reached the file
    // together.
    EXPECT_EQ(Sql(file, "SELECT key, value FROM prefs ORDER BY key"), "b|3\n");
}

TEST_F(PrefsStoreTest, AReadOnlyStoreKeepsNothingInATransactionEither) {
    OpenOk(file)->SetInt("PlayerLevel", 7);
    auto store = OpenOk(file, Platform::PrefsAccess::ReadOnly);
    ASSERT_TRUE(store);
    EngineLog::Capture log;
    PrefsStore::Transaction transaction(*store);
    EXPECT_FALSE(store->SetInt("PlayerLevel", 8));
    // A write refused for being read-only isn't held for later, unlike one refused because of a
    // lock. Nothing waits, so the commit has nothing to fail on.
    EXPECT_TRUE(transaction.Commit()) << "nothing was held";
    EXPECT_EQ(store->GetInt("PlayerLevel"), 7);
    EXPECT_FALSE(store->HasUncommittedChange("PlayerLevel"));
}

namespace {

class PreferencesFacadeTest : public TestSupport::EngineTest {
protected:
    TempDir dir;
};

} // namespace

TEST_F(PreferencesFacadeTest, StartsInMemoryAndUseNullGivesAFreshStore) {
    Preferences::Use(nullptr);
    // ":memory:" is SQLite's own name for a database without a file; a null store stands for a new
    // one of that kind.
    EXPECT_EQ(Preferences::Store().Path(), ":memory:");
    Preferences::SetInt("level", 4);
    Preferences::SetFloat("volume", 0.25f);
    EXPECT_EQ(Preferences::GetInt("level"), 4);
    // The facade is as strict about types as the store: the level was set as an int, so reading it
    // as a long gives the fallback.
    EXPECT_EQ(Preferences::GetLong("level", -1), -1);
    EXPECT_EQ(Preferences::GetFloat("volume"), 0.25f);
    Preferences::Use(nullptr);
    EXPECT_FALSE(Preferences::HasKey("level"));
    EXPECT_TRUE(Preferences::Store().List().empty());
}

// The preferences belong to the run: each engine has a store of its own, which its run's data
// directory names, and nothing of one run's store reaches the next but what is on disk.
TEST(PreferencesRunTest, EachEngineHasItsOwnStoreAndTheDataDirectoryKeepsWhatARunWrote) {
    // A plain TEST without the engine fixture, because each block below creates and ends an engine
    // of its own, one after the other.
    TempDir dir;
    Platform::RunContext run;
    run.dataDirectory = dir.Path();
    {
        Platform::Engine engine;
        EXPECT_EQ(Preferences::Store().Path(), ":memory:") << "a run without a data directory keeps nothing";
        Preferences::SetInt("level", 4);
    }
    {
        Platform::Engine engine;
        EXPECT_FALSE(Preferences::HasKey("level")) << "the store went with its engine";
        // Apply is the moment at which the memory store gives way to the database in the data
        // directory; the 5 set afterwards is what the next engine finds on disk.
        run.Apply();
        EXPECT_EQ(Preferences::Store().Path(), Platform::PrefsFile(dir.Path()));
        Preferences::SetInt("level", 5);
    }
    {
        Platform::Engine engine;
        run.Apply();
        EXPECT_EQ(Preferences::GetInt("level"), 5);
    }
    // The program opens the data directory's database before the engine starts (to report its
    // problems itself): that store is the engine's, and the run's context keeps it. A store of
    // another file gives way to the context's.
    for (const bool sameFile : {true, false}) {
        SCOPED_TRACE(sameFile ? "the data directory's database" : "another file");
        const fs::path file = sameFile ? Platform::PrefsFile(dir.Path()) : dir.Path() / "other" / "prefs.sqlite3";
        Preferences::Use(OpenOk(file));
        // The address is kept to tell whether the very same store object stays in use, since a
        // second store on the same file would show the same path and values.
        const PrefsStore* opened = &Preferences::Store();
        Platform::Engine engine;
        EXPECT_EQ(&Preferences::Store(), opened);
        run.Apply();
        EXPECT_EQ(&Preferences::Store() == opened, sameFile);
        // Holds in both rounds: either the opened store is the data directory's own, or Apply has
        // replaced the other file's store with it.
        EXPECT_EQ(Preferences::GetInt("level"), 5);
    }
}

TEST_F(PreferencesFacadeTest, WritesGoToTheStoreInUse) {
    const fs::path file = Platform::PrefsFile(dir.Path());
    Preferences::Use(OpenOk(file));
    Preferences::SetString("name", "Ann");
    Preferences::SetBool("sound", true);
    Preferences::DeleteKey("sound");
    // Each check opens the file anew while the facade still has it open. That works because a
    // write outside a transaction is committed before the call returns.
    EXPECT_EQ(OpenOk(file)->GetString("name"), "Ann");
    EXPECT_FALSE(OpenOk(file)->HasKey("sound"));
    Preferences::DeleteAll();
    EXPECT_TRUE(OpenOk(file)->List().empty());
}

namespace {

class ScopedEnv {
public:
    // Remembers the variable's value so that the destructor can put it back, even when a test ends
    // early. The name is kept as a pointer and must outlive the object, as a string literal does.
    // The value is copied, because a later setenv may invalidate what getenv returned.
    explicit ScopedEnv(const char* name) : _name(name) {
        if (const char* value = std::getenv(name)) _old = value;
    }
    ~ScopedEnv() {
        if (_old) ::setenv(_name, _old->c_str(), 1);
        else ::unsetenv(_name);
    }
    // Null removes the variable, which is not the same as setting it to an empty string; the test
    // below needs both.
    void Set(const char* value) {
        if (value) ::setenv(_name, value, 1);
        else ::unsetenv(_name);
    }

private:
    const char* _name;
    // Empty optional means the variable was unset before, so restoring has to remove it and not
    // leave an empty one.
    std::optional<std::string> _old;
};

} // namespace

TEST(DataDirectoryTest, FollowsXdgDataHomeElseHome) {
    ScopedEnv xdg("XDG_DATA_HOME"), home("HOME");
    // A null xdg means that the variable is unset. An empty or relative value must lead to the
    // same result: the .local/share directory under home.
    struct Case {
        const char* xdg;
        const char* home;
        fs::path expected;
    };
    const Case cases[] = {
        {"/x/data", "/home/u", "/x/data/roofshot"},
        {"", "/home/u", "/home/u/.local/share/roofshot"},
        {nullptr, "/home/u", "/home/u/.local/share/roofshot"},
        {"relative/data", "/home/u", "/home/u/.local/share/roofshot"}, // XDG ignores relative paths
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        // Both variables are set anew for each case, so nothing carries over from the case before.
        xdg.Set(c.xdg);
        home.Set(c.home);
        EXPECT_EQ(Platform::DefaultDataDirectory(), c.expected);
    }
    EXPECT_EQ(Platform::PrefsFile("/d"), fs::path("/d/prefs.sqlite3"));
}
