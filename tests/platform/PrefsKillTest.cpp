// Kills a process that is writing preferences at random moments and checks that the database
// always opens cleanly and still holds every value the writer had reported as saved.
#include "platform/os/Preferences.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <random>

#include "support/ChildProcess.h"

namespace fs = std::filesystem;
using Platform::PrefsStore;

namespace {

// Must match tests/helpers/prefs_writer.cpp.
constexpr int64_t kLongOffset = int64_t{1} << 33;
constexpr size_t kStringPadding = 6000;
const char* const kKeys[] = {"kill.int", "kill.long", "kill.float", "kill.string"};

// ROOFSHOT_PREFS_WRITER names the helper; otherwise it sits where the build puts helpers,
// <build>/tests/helpers, next to <build>/app holding roofshot.
fs::path WriterPath() {
    if (const char* path = std::getenv("ROOFSHOT_PREFS_WRITER"); path && *path) return path;
    return fs::path(ROOFSHOT_HELPERS_DIR) / "prefs_writer";
}

std::string IntegrityCheck(const fs::path& db) {
    sqlite3* connection = nullptr;
    std::string result;
    if (sqlite3_open_v2(db.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                result += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        } else {
            result = sqlite3_errmsg(connection);
        }
        sqlite3_finalize(statement);
    } else {
        result = "cannot open";
    }
    sqlite3_close(connection);
    return result;
}

// The counter each key holds, decoded from its stored form; -1 when missing or malformed.
std::map<std::string, int64_t> StoredCounters(const PrefsStore& store) {
    std::map<std::string, int64_t> counters;
    counters["kill.int"] = store.HasKey("kill.int") ? store.GetInt("kill.int") : -1;
    counters["kill.long"] = store.HasKey("kill.long") ? store.GetLong("kill.long") - kLongOffset : -1;
    counters["kill.float"] = store.HasKey("kill.float") ? static_cast<int64_t>(store.GetFloat("kill.float")) : -1;
    const std::string text = store.GetString("kill.string", "");
    const size_t digits = text.find('.');
    const bool wellFormed = digits != std::string::npos && digits > 0 && text.size() == digits + kStringPadding &&
                            text.find_first_not_of('.', digits) == std::string::npos;
    counters["kill.string"] = wellFormed ? std::stoll(text.substr(0, digits)) : -1;
    return counters;
}

} // namespace

TEST(PrefsKillTest, SigkillAtAnyMomentKeepsEveryReportedValue) {
    const fs::path program = WriterPath();
    ASSERT_TRUE(fs::exists(program)) << program << " is missing (build the prefs_writer helper, or set "
                                     << "ROOFSHOT_PREFS_WRITER)";

    std::string pattern = (fs::temp_directory_path() / "roofshot-kill-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    const fs::path dir = pattern;
    const fs::path db = dir / "prefs.sqlite3";

    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> linesBeforeKill(1, 400);
    std::map<std::string, int64_t> reported; // newest value per key reported by any writer so far

    for (int run = 0; run < 20 && !HasFailure(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const int killAfter = linesBeforeKill(random);
        TestSupport::ChildProcess writer({program.string(), db.string()}, TestSupport::ChildProcess::Read::Stdout);
        ASSERT_TRUE(writer.Started());

        int64_t newestThisRun = 0;
        int lines = 0;
        bool killed = false, endedByTheKill = false;
        // A stuck writer ends the loop after a generous deadline rather than hanging the test.
        while (auto line = writer.ReadLine(30000)) {
            const size_t space = line->find(' ');
            ASSERT_NE(space, std::string::npos) << *line;
            const std::string key = line->substr(0, space);
            const int64_t value = std::stoll(line->substr(space + 1));
            EXPECT_GT(value, reported.count(key) ? reported[key] : 0) << *line;
            reported[key] = value;
            newestThisRun = std::max(newestThisRun, value);
            // Lines already in the pipe when the kill lands still count: read to the end.
            if (++lines == killAfter) {
                endedByTheKill = writer.Kill(SIGKILL);
                killed = true;
            }
        }
        ASSERT_TRUE(killed) << "the writer ended by itself after " << lines << " lines";
        ASSERT_TRUE(endedByTheKill) << "the writer had ended before the kill";

        ASSERT_EQ(IntegrityCheck(db), "ok");
        const auto store = PrefsStore::Open(db);
        ASSERT_TRUE(store) << store.Error();
        const auto stored = StoredCounters(*store.Value());
        for (const char* key : kKeys) {
            if (!reported.count(key)) continue; // killed before its first write of all
            SCOPED_TRACE(key);
            // Never older than reported; at most the one write that was committed but not yet
            // reported when the kill landed.
            EXPECT_GE(stored.at(key), reported[key]);
            EXPECT_LE(stored.at(key), newestThisRun + 1);
        }
    }

    std::error_code ec;
    fs::remove_all(dir, ec);
}
