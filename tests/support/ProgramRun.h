#pragma once
// Runs the roofshot program as a child process, as a user would, and collects what it printed.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

struct ProgramResult {
    int exitCode = -1;  // -1 when it could not be started or did not exit normally
    std::string output; // stdout and stderr
};

// One shell word.
inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Environment variables set for one run, on top of the test's own environment.
using ProgramEnvironment = std::vector<std::pair<std::string, std::string>>;

// `args` is the rest of the command line, already quoted where needed. `wrapper`, when given,
// is a command line (quoted) that runs the program ("setpriv --reuid=65534 ...").
inline ProgramResult RunProgram(const std::string& args, const ProgramEnvironment& environment = {},
                                const std::string& wrapper = "") {
    std::string command;
    for (const auto& [name, value] : environment) command += name + "=" + Quote(value) + " ";
    if (!wrapper.empty()) command += wrapper + " ";
    command += Quote(ROOFSHOT_BINARY) + " " + args + " 2>&1";
    ProgramResult r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) r.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace TestSupport
