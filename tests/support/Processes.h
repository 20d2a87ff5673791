#pragma once
// Child processes for end-to-end tests: a program started with posix_spawn (killed when its
// handle goes), and the reference tracker with one game on a loopback port that survives its
// restarts. Needs ROOFSHOT_BINARY and TRACKER_BINARY.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ProgramRun.h"

extern char** environ;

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

// A child process with its stdout on a pipe (or on /dev/null); stopped with SIGKILL when it goes.
class Child {
public:
    explicit Child(const std::vector<std::string>& args, bool readStdout) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int fds[2] = {-1, -1};
        if (readStdout && pipe(fds) == 0) {
            posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
            posix_spawn_file_actions_addclose(&actions, fds[0]);
            posix_spawn_file_actions_addclose(&actions, fds[1]);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) _pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (fds[1] >= 0) close(fds[1]);
        _out = fds[0];
    }
    ~Child() {
        Kill(SIGKILL);
        if (_out >= 0) close(_out);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return _pid > 0; }
    // One line of its stdout, waiting at most `maxMs`.
    std::string ReadLine(int maxMs) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
        while (_out >= 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd p{_out, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char c;
            if (read(_out, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }
    // True when it ended on the signal.
    bool Kill(int signal) {
        if (_pid <= 0) return false;
        kill(_pid, signal);
        int status = 0;
        waitpid(_pid, &status, 0);
        _pid = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == signal;
    }
    // True once it has ended by itself (its exit code in `code`, -1 for a signal).
    bool Exited(int* code = nullptr) {
        if (_pid <= 0) return true;
        int status = 0;
        if (waitpid(_pid, &status, WNOHANG) != _pid) return false;
        _pid = -1;
        if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }

private:
    pid_t _pid = -1;
    int _out = -1;
};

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
        _serve = std::make_unique<Child>(std::vector<std::string>{TRACKER_BINARY, "serve", "--db", _db, "--listen", listen}, true);
        const std::string line = _serve->ReadLine(10000);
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
    std::unique_ptr<Child> _serve;
};

} // namespace TestSupport
