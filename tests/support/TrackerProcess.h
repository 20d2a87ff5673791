#pragma once
// The reference tracker as a child process for end-to-end tests: one game, an SQLite file, a
// loopback port that survives its restarts. Needs ROOFSHOT_BINARY and TRACKER_BINARY.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "support/ChildProcess.h"
#include "support/ProgramRun.h"

namespace TestSupport {

// What a shell command printed (stdout and stderr).
inline std::string Capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The reference tracker with one game (an SQLite file in `dir`), serving on loopback. Restart
// serves again on the same port, so a client configured with Url() keeps reaching it.
class TrackerProcess {
public:
    // `gameSettings`: the game's switches, set before the server starts.
    explicit TrackerProcess(const std::filesystem::path& dir, const std::string& gameSettings = "")
        : _db((dir / "tracker.db").string()) {
        const auto added = nlohmann::json::parse(Capture(Quote(TRACKER_BINARY) + " game add Roofshot --db " + Quote(_db)), nullptr, false);
        if (added.is_object()) {
            gameId = added.value("game_id", 0);
            secretKey = added.value("secret_key", "");
        }
        if (!gameSettings.empty())
            Capture(Quote(TRACKER_BINARY) + " game settings Roofshot --game-settings " + Quote(gameSettings) + " --db " + Quote(_db));
        Serve("127.0.0.1:0");
    }
    bool Ok() const { return gameId != 0 && !url.empty(); }
    int Port() const { return _port; }
    // Kills the server (SIGKILL: no shutdown of its own) and starts it again on the same port.
    bool KillAndRestart() {
        if (_serve) _serve->Kill(SIGKILL);
        return Serve("127.0.0.1:" + std::to_string(_port));
    }
    nlohmann::json Stats() const {
        return nlohmann::json::parse(Capture(Quote(TRACKER_BINARY) + " stats Roofshot --json --db " + Quote(_db)), nullptr, false);
    }
    // A client's service settings file pointing at `trackerUrl` (default: this tracker).
    std::string WriteConfig(const std::filesystem::path& file, const std::string& trackerUrl = "") const {
        std::ofstream(file) << nlohmann::json{{"tracker_url", trackerUrl.empty() ? url : trackerUrl}, {"game_id", gameId},
                                              {"secret_key", secretKey}}
                                   .dump();
        return file.string();
    }

    int gameId = 0;
    std::string secretKey;
    std::string url; // http://127.0.0.1:PORT/tracker

private:
    bool Serve(const std::string& listen) {
        _serve = std::make_unique<ChildProcess>(std::vector<std::string>{TRACKER_BINARY, "serve", "--db", _db, "--listen", listen},
                                                ChildProcess::Read::Stdout);
        const std::string line = _serve->ReadLine(10000).value_or("");
        const std::string prefix = "listening on ";
        if (line.rfind(prefix, 0) != 0) return false;
        url = line.substr(prefix.size());
        // http://127.0.0.1:PORT/tracker
        const size_t colon = url.rfind(':'), slash = url.find('/', colon);
        _port = std::stoi(url.substr(colon + 1, slash - colon - 1));
        return true;
    }

    std::string _db;
    int _port = 0;
    std::unique_ptr<ChildProcess> _serve;
};

} // namespace TestSupport
