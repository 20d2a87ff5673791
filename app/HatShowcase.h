#pragma once
// `roofshot showcase hats`: one enemy wearing each hat of the game's catalogue in
// turn (every mesh with every material). In a window it turns on a stand and cycles until closed; headless it prints
// one line per hat and, with a screenshot directory, writes a PNG of each.
#include <filesystem>
#include <iosfwd>

namespace Roofshot::App {

struct HatShowcaseOptions {
    bool headless = false;
    std::filesystem::path assetsDir;
    std::filesystem::path screenshotDir; // headless: empty, no pictures
};

int RunHatShowcase(const HatShowcaseOptions& options, std::ostream& out, std::ostream& err);

} // namespace Roofshot::App
