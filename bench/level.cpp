// A whole level autoplayed headless without rendering: game seconds simulated per wall second,
// per shipped level and over all of them. The game's log is silenced while timing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "LevelSession.h"
#include "platform/core/EngineLog.h"

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

std::vector<std::string> Levels() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(ROOFSHOT_SOURCE_ASSETS) / "Levels")) {
        const std::string stem = entry.path().stem().string();
        if (entry.path().extension() == ".json" && stem.rfind("Level_", 0) == 0) names.push_back(stem.substr(6));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// One autoplayed level: game seconds per wall second (0 when it did not end).
double PlayOnce(const std::string& level, uint64_t seed, double& gameSeconds) {
    Roofshot::App::LevelSession::Options options;
    options.level = level;
    options.seed = seed;
    options.autoplay = true;
    const auto start = std::chrono::steady_clock::now();
    Roofshot::App::LevelSession session(options);
    const auto outcome = session.RunToEnd(300);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gameSeconds = session.GameSeconds();
    return outcome && wall > 0 ? gameSeconds / wall : 0.0;
}

} // namespace

int main() {
    Platform::EngineLog::SetSink([](Platform::LogChannel, const std::string&) {});
    const auto levels = Levels();
    constexpr int Rounds = 5;
    std::vector<double> all;
    for (const std::string& level : levels) {
        std::vector<double> speeds;
        double gameSeconds = 0;
        for (int round = 0; round < Rounds; ++round) speeds.push_back(PlayOnce(level, 1 + round, gameSeconds));
        const double median = Median(speeds);
        all.insert(all.end(), speeds.begin(), speeds.end());
        std::printf("ROW\tlevel %s autoplayed headless (%.0f game s), x real time\t%.0f\t1\t%.0f\t800\n", level.c_str(), gameSeconds,
                    median, median);
    }
    const double median = Median(all);
    std::printf("ROW\tlevels autoplayed headless, x real time\t%.0f\t1\t%.0f\t800\n", median, median);
    return 0;
}
