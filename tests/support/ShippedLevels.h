#pragma once
// The names of the shipped levels (Levels/Level_<name>.json in the source assets), sorted.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace TestSupport {

inline std::vector<std::string> ShippedLevels() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(ROOFSHOT_SOURCE_ASSETS) / "Levels")) {
        const std::string stem = entry.path().stem().string();
        if (entry.path().extension() == ".json" && stem.rfind("Level_", 0) == 0) names.push_back(stem.substr(6));
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace TestSupport
