// Kills a process that is writing preferences at random moments and checks that the database
// always opens cleanly and still holds every value the writer had reported as saved.
#include "platform/os/Preferences.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

// A running writer with its stdout on a pipe; killed and reaped when dropped.
class Writer {
public:
    Writer(const fs::path& program, const fs::path& db) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        const std::string programText = program.string(), dbText = db.string();
        char* argv[] = {const_cast<char*>(programText.c_str()), const_cast<char*>(dbText.c_str()), nullptr};
        const int rc = ::posix_spawn(&_pid, programText.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        _out = fds[0];
        if (rc != 0) _pid = -1;
    }
    ~Writer() {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            Reap();
        }
        if (_out >= 0) ::close(_out);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool Started() const { return _pid > 0 && _out >= 0; }

    // The next line of output; nothing at end of output. A stuck child fails the test after a
    // generous deadline rather than hanging it.
    std::optional<std::string> ReadLine() {
        for (;;) {
            if (auto newline = _buffer.find('\n'); newline != std::string::npos) {
                std::string line = _buffer.substr(0, newline);
                _buffer.erase(0, newline + 1);
                return line;
            }
            pollfd ready{_out, POLLIN, 0};
            const int polled = ::poll(&ready, 1, 30000);
            if (polled == 0) {
                ADD_FAILURE() << "the writer printed nothing for 30 s";
                return std::nullopt;
            }
            if (polled < 0 && errno == EINTR) continue;
            char chunk[4096];
            const ssize_t got = ::read(_out, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return std::nullopt;
            _buffer.append(chunk, static_cast<size_t>(got));
        }
    }

    void Kill() { ::kill(_pid, SIGKILL); }

    // The wait status.
    int Reap() {
        int status = 0;
        while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
        }
        _pid = -1;
        return status;
    }

private:
    pid_t _pid = -1;
    int _out = -1;
    std::string _buffer;
};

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
        Writer writer(program, db);
        ASSERT_TRUE(writer.Started());

        int64_t newestThisRun = 0;
        int lines = 0;
        bool killed = false;
        while (auto line = writer.ReadLine()) {
            const size_t space = line->find(' ');
            ASSERT_NE(space, std::string::npos) << *line;
            const std::string key = line->substr(0, space);
            const int64_t value = std::stoll(line->substr(space + 1));
            EXPECT_GT(value, reported.count(key) ? reported[key] : 0) << *line;
            reported[key] = value;
            newestThisRun = std::max(newestThisRun, value);
            // Lines already in the pipe when the kill lands still count: read to the end.
            if (++lines == killAfter) {
                writer.Kill();
                killed = true;
            }
        }
        ASSERT_TRUE(killed) << "the writer ended by itself after " << lines << " lines";
        const int status = writer.Reap();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

        ASSERT_EQ(IntegrityCheck(db), "ok");
        std::string error;
        auto store = PrefsStore::Open(db, &error);
        ASSERT_TRUE(store) << error;
        EXPECT_EQ(error, "");
        const auto stored = StoredCounters(*store);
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
