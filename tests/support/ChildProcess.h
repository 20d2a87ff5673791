#pragma once
// A program run as a child process with one of its output streams on a pipe (the other ones go
// to /dev/null; with Read::None both do), read line by line, and killed and reaped when the
// object goes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace TestSupport {

class ChildProcess {
public:
    enum class Read { Stdout, Stderr, None };

    ChildProcess(const std::vector<std::string>& args, Read read) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int fds[2] = {-1, -1};
        if (read != Read::None && ::pipe2(fds, O_CLOEXEC) != 0) return;
        const int piped = read == Read::Stdout ? STDOUT_FILENO : STDERR_FILENO;
        const int silenced = read == Read::Stdout ? STDERR_FILENO : STDOUT_FILENO;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (read == Read::None) {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        } else {
            posix_spawn_file_actions_adddup2(&actions, fds[1], piped);
            posix_spawn_file_actions_addopen(&actions, silenced, "/dev/null", O_WRONLY, 0);
        }
        if (posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) _pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (read != Read::None) ::close(fds[1]);
        _out = fds[0];
        _silent = read == Read::None;
    }
    ~ChildProcess() {
        Kill(SIGKILL);
        if (_out >= 0) ::close(_out);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return _pid > 0 && (_out >= 0 || _silent); }

    // The next line that holds one of the marks, skipping the others; nothing when the stream
    // ended or no line came for maxMs.
    std::optional<std::string> ReadLineContaining(const std::vector<std::string_view>& marks, int maxMs) {
        while (auto line = ReadLine(maxMs))
            for (std::string_view mark : marks)
                if (line->find(mark) != std::string::npos) return line;
        return std::nullopt;
    }

    // The program's traces of its level cycle (a fade, the game-over panel), written with
    // --debug-log: a killing test counts them to spread its kills over the cycle.
    static inline const std::vector<std::string_view> LevelCycleMarks{"TRANSITION", "GameoverPanel"};

    // The next line of the stream; nothing when the stream ended or nothing came for maxMs (a
    // deadline against a stuck child, not a measure of anything).
    std::optional<std::string> ReadLine(int maxMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
        for (;;) {
            if (auto newline = _buffer.find('\n'); newline != std::string::npos) {
                std::string line = _buffer.substr(0, newline);
                _buffer.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (_out < 0 || left.count() <= 0) return std::nullopt;
            pollfd ready{_out, POLLIN, 0};
            const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
            if (polled < 0 && errno == EINTR) continue;
            if (polled <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t got = ::read(_out, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return std::nullopt;
            _buffer.append(chunk, static_cast<size_t>(got));
        }
    }

    // Sends the signal and leaves the child to end (or not) by itself.
    void Signal(int signal) {
        if (_pid > 0) ::kill(_pid, signal);
    }

    // Sends the signal and reaps the child; true when it ended on that signal (and not before).
    bool Kill(int signal) {
        if (_pid <= 0) return false;
        ::kill(_pid, signal);
        int status = 0;
        while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
        }
        _pid = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == signal;
    }

    // True once it has ended by itself (and is reaped); its exit code goes to `code`, -1 when a
    // signal ended it.
    bool Exited(int* code = nullptr) {
        if (_pid <= 0) return true;
        int status = 0;
        if (::waitpid(_pid, &status, WNOHANG) != _pid) return false;
        _pid = -1;
        if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }

private:
    pid_t _pid = -1;
    int _out = -1;
    bool _silent = false;
    std::string _buffer;
};

} // namespace TestSupport
