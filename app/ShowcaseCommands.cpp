/*
 * Adds the `demo` and `showcase` subcommands to a CLI11 parser and runs the one that was given.
 * Parsing fills the members of a single Commands object, which then copies them into the options
 * of RunDemo or RunHatShowcase. The caller adds the commands, parses, asks Chosen and only then
 * calls Run.
 */
#include "ShowcaseCommands.h"

#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "DemoCommand.h"
#include "HatShowcase.h"

namespace Roofshot::App {

namespace {

class Commands final : public ShowcaseCommands {
public:
    // The parser stores references to these members, so the object must stay at its address until
    // parsing is over. Both subcommands share `_headless` and `_assets`.
    explicit Commands(CLI::App& app) {
        _demo = app.add_subcommand("demo", "A walk through one of the game's libraries: navigation | routines");
        _demo->add_option("name", _demoName, "navigation | routines")->required()->check(CLI::IsMember({"navigation", "routines"}));
        _demo->add_flag("--headless", _headless, "No window: print the trace of what happened");
        _demo->add_option("--frame-time", _frameTimeMs, "Fixed frame time of headless runs (ms)")->check(CLI::Range(1.0, 1000.0));
        _demo->add_option("--assets", _assets, "The assets folder to load");

        _showcase = app.add_subcommand("showcase", "A scene that shows one of the game's assets: hats");
        _showcase->add_option("name", _showcaseName, "hats")->required()->check(CLI::IsMember({"hats"}));
        _showcase->add_flag("--headless", _headless, "No window: print what is shown");
        _showcase->add_option("--screenshot-dir", _screenshotDir, "Headless: a PNG of every hat here");
        _showcase->add_option("--assets", _assets, "The assets folder to load");
    }

    bool Chosen() const override { return _demo->parsed() || _showcase->parsed(); }

    // If both subcommands were parsed, the demo wins. With neither, this would fall through to the
    // hats, so ask Chosen first. `_showcaseName` is not passed on because the parser accepts only
    // "hats".
    int Run(std::ostream& out, std::ostream& err) override {
        if (_demo->parsed()) {
            DemoOptions options;
            options.headless = _headless;
            options.frameTimeMs = _frameTimeMs;
            options.assetsDir = _assets;
            return RunDemo(_demoName, options, out, err);
        }
        HatShowcaseOptions options;
        options.headless = _headless;
        options.assetsDir = _assets;
        options.screenshotDir = _screenshotDir;
        return RunHatShowcase(options, out, err);
    }

private:
    // Both subcommands belong to the CLI::App, so these pointers are valid only while it lives.
    CLI::App* _demo = nullptr;
    CLI::App* _showcase = nullptr;
    std::string _demoName;
    std::string _showcaseName;
    bool _headless = false;
    // 60 frames a second, about 16.67 ms, when --frame-time is not given.
    double _frameTimeMs = 1000.0 / 60.0;
    std::string _assets;
    std::string _screenshotDir;
};

} // namespace

// Keep the result alive through parsing and Run; the parser writes straight into it.
std::unique_ptr<ShowcaseCommands> AddShowcaseCommands(CLI::App& app) { return std::make_unique<Commands>(app); }

} // namespace Roofshot::App
