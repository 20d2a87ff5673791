// roofshot: the game, and its preferences tool.
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <limits>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "GameRun.h"
#include "PrefsCommand.h"
#include "ShowcaseCommands.h"
#include "platform/os/Preferences.h"
#include "render/GlWindow.h"
#include "platform/core/NumberText.h"

namespace {

// Only records the request, since a handler may interrupt any code; loops such as
// WindowLoop::Continue see it before their next frame.
void OnSignal(int) { Roofshot::App::RequestStop(); }

// Checks the text of a number option before CLI11 converts it: its own conversion lets "nan" pass
// every range check and wraps "-1" (or saturates 2^64) into an unsigned seed.
CLI::Validator FiniteNumber(double min, double max) {
    // A CLI11 validator answers with an empty string to accept and with the message to refuse. The
    // text itself is left as it was.
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            double value = 0;
            const char* end = text.data() + text.size();
            auto [ptr, ec] = Platform::FloatFromChars(text.data(), end, value);
            // The number must fill the whole text: "16ms" stops at the 'm', before `end`, and is
            // refused.
            if (ec != std::errc() || ptr != end || !std::isfinite(value))
                return "expected a number, got \"" + text + "\"";
            // Both ends of the range are allowed, so --max-seconds 0 passes.
            if (value < min || value > max)
                return "expected a number from " + CLI::detail::to_string(min) + " to " + CLI::detail::to_string(max) +
                       ", got " + text;
            return {};
        },
        "NUMBER");
}

// Parses into an unsigned type with std::from_chars, which takes no minus sign, so "-1" is refused
// instead of wrapping.
CLI::Validator Seed() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            uint64_t value = 0;
            const char* end = text.data() + text.size();
            auto [ptr, ec] = std::from_chars(text.data(), end, value);
            // Tested before the general failure so that 18446744073709551616, a well-formed number
            // one too large, gets a message of its own.
            if (ec == std::errc::result_out_of_range)
                return "the seed " + text + " does not fit in 64 bits (at most 18446744073709551615)";
            if (ec != std::errc() || ptr != end || text.empty())
                return "expected a whole number from 0 to 18446744073709551615, got \"" + text + "\"";
            return {};
        },
        "N");
}

// An empty text means the option was not given.
std::filesystem::path DataDir(const std::string& given) {
    return given.empty() ? Platform::DefaultDataDirectory() : std::filesystem::path(given);
}

bool g_gameRuns = false; // Main went on to RunGame

// Declares the options, parses them, then takes one of three ways: prefs, a showcase or the game.
// CLI11 writes into the local variables during the parse, so they must be declared before it and
// read after it. The result is the process's exit code.
int Main(int argc, char** argv) {
    CLI::App app{"Roofshot: hold to drive, pop out of the roof hatch, shoot, drift onto the score platforms.\n"
                 "Without options the game plays in a window; where no display exists it runs the headless demo."};
    app.set_version_flag("--version", "roofshot " ROOFSHOT_VERSION_TEXT);

    Roofshot::App::RunOptions options;
    std::string dataDir, assetsDir, reportFile;
    // Stands for not given. The check lets nothing below 0 through, so no user value can be
    // mistaken for it.
    double maxSeconds = -1;
    app.add_flag("--headless", options.headless, "Run without a window, on a virtual clock");
    app.add_option("--seed", options.seed, "Seed of every random draw")->default_val(1)->check(Seed());
    app.add_option("--frame-time", options.frameTimeMs, "Frame time of headless runs in milliseconds")
        ->default_val(1000.0 / 60.0)
        ->check(FiniteNumber(0.1, 1000.0));
    app.add_option("--data-dir", dataDir, "Preferences database and event log (default: $XDG_DATA_HOME/roofshot)");
    app.add_option("--assets", assetsDir, "The assets folder to load")->check(CLI::ExistingDirectory);
    app.add_option("--max-seconds", maxSeconds, "Quit after this many seconds of game time")->check(FiniteNumber(0, std::numeric_limits<double>::max()));
    app.add_option("--report", reportFile, "Write a JSON report on exit");
    std::string audioOut;
    app.add_option("--audio-out", audioOut, "Write the run's sound mix to this WAV file (48 kHz mono, 16-bit)");
    app.add_flag("--debug-log", options.debugLog, "Switch the tagged loggers on");
    app.add_flag("--autoplay", options.autoplay, "The built-in player plays");
    std::string inputScript;
    app.add_option("--input-script", inputScript,
                   "Pointer events from a file, one a line: <seconds> <down|move|up> <x> <y> (pixels from the top left), "
                   "lifecycle changes: <seconds> <pause|resume|focus|unfocus>, or keys: <seconds> <back|f1>");
    // 0 means no limit was given, as the range starts at 1.
    int games = 0;
    app.add_option("--games", games, "Quit after this many finished games")->check(CLI::Range(1, 1000000));
    std::string resolution = "720x1280";
    app.add_option("--resolution", resolution, "Screen size WxH (default 720x1280)")
        ->check(CLI::Validator(
            [](std::string& text) {
                return Roofshot::App::ParseResolution(text) ? std::string() : "expected WxH with sides from 1 to 8192, got \"" + text + "\"";
            },
            "WxH"));
    std::string screenshotDir;
    int screenshotEvery = 0;
    app.add_option("--screenshot-dir", screenshotDir, "Write PNG frames here (default with --screenshot-every: DATA_DIR/screenshots)");
    app.add_option("--screenshot-every", screenshotEvery, "Frames between pictures (default with --screenshot-dir: 60)")
        ->check(CLI::Range(1, 1000000));

    Roofshot::App::AddServiceOptions(app, options.service);

    std::string recordFile, replayFile, videoFile;
    app.add_option("--record", recordFile, "Write everything needed to replay this run (input, frame times, start state) to FILE");
    auto* replayOption = app.add_option("--replay", replayFile, "Play a recorded run back, headless (in a temporary data directory unless --data-dir)")
                             ->check(CLI::ExistingFile);
    // A replay takes its input from the recording, so giving it a second source of input is a
    // command-line error.
    app.get_option("--autoplay")->excludes(replayOption);
    app.get_option("--input-script")->excludes(replayOption);
    app.add_option("--video", videoFile, "Write the frames as an H.264 video (MP4) through ffmpeg");
    app.add_option("--video-fps", options.videoFps, "Frames a second of --video (default 30)")->check(CLI::Range(1, 240));
    app.add_flag("--show-touches", options.showTouches, "Draw a finger marker where the pointer is down, and its trail");

    auto* prefs = app.add_subcommand("prefs", "Read and edit the preferences database:\n"
                                              "  prefs list [--json] | get KEY | set KEY TYPE VALUE | delete KEY | clear\n"
                                              "  TYPE is one of int, long, float, bool, string");
    std::vector<std::string> prefsArgs;
    bool prefsJson = false;
    std::string prefsDataDir;
    prefs->add_option("--data-dir", prefsDataDir, "The data directory whose database to use");
    prefs->add_flag("--json", prefsJson, "list: print one JSON object");
    prefs->add_option("args", prefsArgs, "list | get KEY | set KEY TYPE VALUE | delete KEY | clear");
    // Lets options follow the words, as in "prefs list --json".
    prefs->positionals_at_end(false);
    // Has to come before the parse, which would not know the subcommands otherwise.
    const auto showcases = Roofshot::App::AddShowcaseCommands(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also reports --help and --version by throwing. exit prints the text and gives 0
        // for those; every real error is folded into 2, whatever CLI11's own code.
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }

    // Taken before the signal handlers are installed, so Ctrl-C keeps its default effect on this
    // command.
    if (*prefs) {
        // CLI11 has taken the flag out of the words, so it is put back for RunPrefsCommand, at the
        // end wherever it stood: "--json list" arrives as "list --json".
        if (prefsJson) prefsArgs.push_back("--json");
        // The subcommand's own --data-dir wins over the one given before "prefs".
        const std::string dir = prefsDataDir.empty() ? dataDir : prefsDataDir;
        return Roofshot::App::RunPrefsCommand(prefsArgs, DataDir(dir), std::cout, std::cerr);
    }

    // Ctrl-C ends a game, a demo or a showcase cleanly (its window closed, its report written).
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Showcases get none of the run options; the copying below serves the game alone.
    if (showcases->Chosen()) return showcases->Run(std::cout, std::cerr);

    options.dataDir = dataDir;
    options.assetsDir = assetsDir;
    options.reportFile = reportFile;
    options.audioOut = audioOut;
    options.inputScript = inputScript;
    // Set only when given, so that otherwise the field keeps its default; the same holds for the
    // seconds below.
    if (games > 0) options.games = games;
    if (maxSeconds >= 0) options.maxSeconds = maxSeconds;
    // Used without a test: the option's check has already refused any text that ParseResolution
    // cannot read.
    const auto size = Roofshot::App::ParseResolution(resolution);
    options.width = size->first;
    options.height = size->second;
    options.screenshotDir = screenshotDir;
    options.recordFile = recordFile;
    options.replayFile = replayFile;
    options.videoFile = videoFile;
    // Must precede the display test below, which a replay then skips.
    if (!replayFile.empty()) options.headless = true;
    // An explicit interval wins; a directory alone gives a picture every 60 frames, and neither
    // gives 0. An interval without a directory leaves the directory empty here.
    options.screenshotEvery = screenshotEvery > 0 ? screenshotEvery : screenshotDir.empty() ? 0 : 60;

    // Runs after every option is copied, because HeadlessDemo starts from them and its result
    // replaces them all. The message reads the picture directory from that result.
    if (!options.headless) {
        std::string why;
        if (!Render::DisplayAvailable(why)) {
            options = Roofshot::App::HeadlessDemo(options);
            std::cerr << "roofshot: " << why << "; running the headless demo (pictures in "
                      << options.screenshotDir.string() << ")\n";
        }
    }

    // Set before the call, so it holds however RunGame returns, and main does not announce the end
    // as well.
    g_gameRuns = true;
    return Roofshot::App::RunGame(options, std::cout, std::cerr);
}

} // namespace

// Every return of Main, including usage errors and prefs, passes through here, so the page is told
// in one place.
int main(int argc, char** argv) {
    const int code = Main(argc, argv);
    // A game tells the page itself, once its last frame has run; every other way out ends here.
    if (!g_gameRuns) Roofshot::App::TellPageRunEnded(code);
    return code;
}
