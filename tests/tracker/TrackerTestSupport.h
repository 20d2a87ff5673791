#pragma once
// Helpers for the tracker tests: an HTTP client over loopback, forms, and fresh databases of
// either kind (an SQLite file, or a database on the private PostgreSQL cluster).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/SkipUnlessStrict.h"
#include "support/TempDir.h"
#include "tracker/Database.h"
#include "tracker/Games.h"
#include "tracker/Server.h"

namespace TrackerTest {

using Json = nlohmann::json;
using Fields = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
    int status = 0; // 0: no reply
    std::string body;
    std::map<std::string, std::string> headers; // lower-case names
    Json json;                                  // null unless the body is JSON
};

std::string UrlEncode(const std::string& text);
std::string FormOf(const Fields& fields);
HttpReply Post(uint16_t port, const std::string& target, const std::string& body);
HttpReply Get(uint16_t port, const std::string& target, const std::map<std::string, std::string>& headers = {});
// Any method, with headers of the caller's choice.
HttpReply Request(uint16_t port, const std::string& method, const std::string& target,
                  const std::map<std::string, std::string>& headers, const std::string& body = {});
// Writes raw bytes and reads whatever comes back until the server closes (or 5 s pass).
std::string RawExchange(uint16_t port, const std::string& bytes);

// A plain TCP connection to 127.0.0.1:port from a loopback address of the caller's choice
// (127.0.0.2 is another client address on the same machine), for floods and slow clients.
class RawConnection {
public:
    RawConnection(uint16_t port, const char* from = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    bool Connected() const { return _fd >= 0; }
    bool Send(const std::string& bytes);
    // What came until the server closed; `closed` false when `waitMs` passed first.
    std::string ReadUntilClosed(int waitMs, bool& closed);

private:
    int _fd = -1;
};

// The private PostgreSQL cluster: empty reason when usable.
std::string PostgresUnavailableReason();
// A new empty database: "sqlite" gives a file in `dir`, "postgres" a new database on the cluster.
std::string NewDatabase(const std::string& backend, const std::filesystem::path& dir);

// A new database of the backend's kind with the schema and one game, "Roofshot".
struct GameDatabase {
    std::string url;
    std::unique_ptr<Tracker::Db> db;
    Tracker::NewGame game;
};
GameDatabase NewGameDatabase(const std::filesystem::path& dir, const std::string& backend = "sqlite");

// A server of this process on a free loopback port.
struct TestServer {
    explicit TestServer(Tracker::ServerOptions options);
    ~TestServer();
    uint16_t port() const { return server->Port(); }
    std::unique_ptr<Tracker::Server> server;
};

// The usual client forms.
struct Client {
    uint16_t port;
    int64_t gameId;
    std::string secretKey;
    Fields Common() const;
    HttpReply Send(const std::string& path, const Fields& extra) const;
    HttpReply Initialize(const std::string& deviceId, const Fields& extra = {}) const;
    HttpReply ForPlayer(const std::string& path, int64_t playerId, const Fields& extra) const;
};

// A test body that needs PostgreSQL skips with a clear line when the cluster is unavailable (and
// fails under ROOFSHOT_STRICT_TESTS=1: support/SkipUnlessStrict.h).
#define TRACKER_REQUIRE_BACKEND(backend)                                                              \
    do {                                                                                              \
        if ((backend) == "postgres") {                                                                \
            const std::string reason = ::TrackerTest::PostgresUnavailableReason();                    \
            if (!reason.empty())                                                                      \
                ROOFSHOT_SKIP_UNLESS_STRICT() << "PostgreSQL unavailable: " << reason;                \
        }                                                                                             \
    } while (0)

} // namespace TrackerTest

namespace TrackerTest {

// roofshot-tracker run to its end: exit code and what it printed on stdout (stderr apart).
struct CommandResult {
    int exitCode = -1;
    std::string out, err;
};
CommandResult RunTracker(const std::vector<std::string>& args);
// Any program, by its full path.
CommandResult RunCommand(std::vector<std::string> args);

// Headless Chromium's path, "" when none is installed.
std::string FindChromium();
// Chromium's arguments for a headless run with its profile in `profileDir` (then the caller's).
std::vector<std::string> HeadlessChromium(const std::string& chromium, const std::filesystem::path& profileDir);

// roofshot-tracker serve as a child process.
class ServeProcess {
public:
    // After "serve". `fileLimit` (soft, hard) is set on the child before it runs.
    explicit ServeProcess(const std::vector<std::string>& args, std::optional<std::pair<size_t, size_t>> fileLimit = {});
    ~ServeProcess();
    const std::string& FirstLine() const { return _firstLine; } // "" when none came in 20 s
    uint16_t Port() const { return _port; }
    void Kill(int signal);
    int Wait(); // exit status, or 128 + signal

private:
    pid_t _pid = -1;
    std::string _firstLine;
    uint16_t _port = 0;
};

} // namespace TrackerTest
