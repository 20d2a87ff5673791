#pragma once
// The developer showcases as subcommands of the program:
//   roofshot demo navigation|routines [--headless] [--frame-time MS]
//   roofshot showcase hats [--headless] [--screenshot-dir DIR]
#include <iosfwd>
#include <memory>

namespace CLI {
class App;
}

namespace Roofshot::App {

class ShowcaseCommands {
public:
    virtual ~ShowcaseCommands() = default;
    // One of the subcommands was given on the parsed command line.
    virtual bool Chosen() const = 0;
    virtual int Run(std::ostream& out, std::ostream& err) = 0;
};

// Adds `demo` and `showcase` to the program's command line.
std::unique_ptr<ShowcaseCommands> AddShowcaseCommands(CLI::App& app);

} // namespace Roofshot::App
