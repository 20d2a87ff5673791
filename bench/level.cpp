// A whole level autoplayed headless without rendering: game seconds simulated per wall second,
// per shipped level and over all of them. The game's log is silenced while timing.
//
//   level                 the ROW lines for bench/run
//   level --digest        plays every level once (seed 1) and prints a fingerprint of its frames:
//                         a change that should play the same game must print the same lines
//                         (bench/digests.txt holds the recorded ones)
//   level --play NAME     plays one level once (seed 1), for profiling under callgrind
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Digest.h"
#include "LevelSession.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "support/ShippedLevels.h"

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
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

// Every frame of one autoplayed level, digested.
std::string DigestOf(const std::string& level) {
    Roofshot::App::LevelSession::Options options;
    options.level = level;
    options.seed = 1;
    options.autoplay = true;
    Roofshot::App::LevelSession session(options);
    Bench::Digest digest;
    while (!session.Outcome() && session.GameSeconds() < 300) {
        session.Step();
        digest.AddScene(Platform::Engine::Get().GetScene());
    }
    digest.AddValue(session.Frames());
    return digest.Hex();
}

} // namespace

int main(int argc, char** argv) {
    Platform::EngineLog::SetSink([](Platform::LogChannel, const std::string&) {});
    const auto levels = TestSupport::ShippedLevels();
    if (argc > 1 && std::strcmp(argv[1], "--digest") == 0) {
        for (const std::string& level : levels) std::printf("level %s: %s\n", level.c_str(), DigestOf(level).c_str());
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[1], "--play") == 0) {
        double gameSeconds = 0;
        const double speed = PlayOnce(argv[2], 1, gameSeconds);
        std::printf("level %s: %.0f game s, %.0f x real time\n", argv[2], gameSeconds, speed);
        return 0;
    }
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
