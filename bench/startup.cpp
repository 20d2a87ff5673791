// Start-up time and memory of the game program itself, measured from outside as a player's shell
// sees it: each run is a fresh process (spawned, waited for, its resource usage read back).
//
//   start-up   process start to the end of the first frame and exit, headless (no GL) and
//              off-screen (GL context, shaders, fonts, the first picture written); median of runs.
//              Off-screen twice: a first start, with no compiled shaders kept (Mesa's shader
//              cache off), and a later start, whose shader cache an earlier run has filled. One
//              more run of each prints the program's own breakdown of its start-up and shut-down
//              (--debug-log) on stderr.
//   memory     maximum resident set of one whole autoplayed game, headless and with off-screen
//              pictures every 90 frames
//
// The program is build/.../app/roofshot next to this one, or $ROOFSHOT_BIN.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// Run hands this to posix_spawn, so the variables main sets with setenv reach every game process
// it starts.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// An odd count gives a true median: after sorting, index 7 / 2 = 3 has three runs on either side.
constexpr int StartRuns = 7;

struct RunResult {
    bool ok = false;
    double seconds = 0;
    double maxRssMiB = 0;
    std::string breakdown; // the program's start-up and shut-down lines, with --debug-log
};

// A non-empty ROOFSHOT_BIN wins. Otherwise the path is taken from this executable:
// /x/build/bench/startup gives /x/build/app/roofshot. If the link can't be read, self is empty and
// the result is the relative app/roofshot, which main still checks for existence.
fs::path GameProgram() {
    if (const char* bin = std::getenv("ROOFSHOT_BIN"); bin && *bin) return bin;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return self.parent_path().parent_path() / "app" / "roofshot";
}

RunResult Run(const fs::path& program, std::vector<std::string> args) {
    RunResult result;
    char pattern[] = "/tmp/roofshot-startup-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) return result;
    const fs::path data = dir;
    args.insert(args.end(), {"--data-dir", data.string(), "--assets", ROOFSHOT_SOURCE_ASSETS});
    for (std::string& a : args)
        if (a == "SHOTS") a = (data / "shots").string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const fs::path log = data / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid) {
            result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            result.maxRssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB on Linux
        }
    }
    if (FILE* f = std::fopen(log.c_str(), "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, f))
            if (std::strstr(line, "roofshot: start-up ") || std::strstr(line, "roofshot: shut-down ")) result.breakdown += line;
        std::fclose(f);
    }
    std::error_code ec;
    fs::remove_all(data, ec);
    return result;
}

void StartUpRow(const fs::path& program, const char* figure, const std::vector<std::string>& args) {
    std::vector<double> times;
    for (int i = 0; i < StartRuns; ++i) {
        const RunResult r = Run(program, args);
        if (!r.ok) {
            std::fprintf(stderr, "startup: %s: the game did not run to its first frame\n", figure);
            std::printf("ROW\t%s: failed\t-\t-\t-\t-\n", figure);
            return;
        }
        times.push_back(r.seconds * 1000.0);
    }
    std::sort(times.begin(), times.end());
    std::fprintf(stderr, "startup: %s: %.1f .. %.1f ms\n", figure, times.front(), times.back());
    std::vector<std::string> logged = args;
    logged.push_back("--debug-log");
    if (const RunResult r = Run(program, logged); r.ok && !r.breakdown.empty())
        std::fprintf(stderr, "startup: %s:\n%s", figure, r.breakdown.c_str());
    std::printf("ROW\t%s\t%.1f\t-\t-\t-\n", figure, times[times.size() / 2]);
}

void MemoryRow(const fs::path& program, const char* figure, const std::vector<std::string>& args) {
    const RunResult r = Run(program, args);
    if (!r.ok) {
        std::printf("ROW\t%s: failed\t-\t-\t-\t-\n", figure);
        return;
    }
    std::printf("ROW\t%s\t%.1f\t-\t-\t-\n", figure, r.maxRssMiB);
}

} // namespace

int main() {
    const fs::path program = GameProgram();
    std::error_code ec;
    if (!fs::exists(program, ec)) {
        std::fprintf(stderr, "startup: no game program at %s (build the roofshot target)\n", program.c_str());
        std::printf("ROW\tstart-up: game program missing\t-\t-\t-\t-\n");
        return 1;
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    unsetenv("MESA_SHADER_CACHE_DIR");

    const std::vector<std::string> oneFrame{"--headless", "--autoplay", "--seed", "1", "--max-seconds", "0.01"};
    std::vector<std::string> oneShot = oneFrame;
    oneShot.insert(oneShot.end(), {"--screenshot-dir", "SHOTS", "--screenshot-every", "1"});
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    StartUpRow(program, "start-up to first frame, headless ms", oneFrame);
    StartUpRow(program, "start-up to first frame, off-screen GL, first start ms", oneShot);
    // The program keeps its compiled shaders in $XDG_CACHE_HOME/roofshot/shaders: a folder of
    // this run's own, filled by one start before the measured ones.
    char pattern[] = "/tmp/roofshot-startup-cache-XXXXXX";
    if (const char* cache = mkdtemp(pattern)) {
        unsetenv("MESA_SHADER_CACHE_DISABLE");
        setenv("XDG_CACHE_HOME", cache, 1);
        if (Run(program, oneShot).ok) StartUpRow(program, "start-up to first frame, off-screen GL ms", oneShot);
        else std::printf("ROW\tstart-up to first frame, off-screen GL ms: failed\t-\t-\t-\t-\n");
        fs::remove_all(cache, ec);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    }

    const std::vector<std::string> game{"--headless", "--autoplay", "--seed", "1", "--games", "1"};
    std::vector<std::string> renderedGame = game;
    renderedGame.insert(renderedGame.end(), {"--screenshot-dir", "SHOTS", "--screenshot-every", "90"});
    MemoryRow(program, "memory: max RSS, headless game MiB", game);
    MemoryRow(program, "memory: max RSS, rendered game MiB", renderedGame);
    return 0;
}
