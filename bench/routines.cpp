// 10,000 live routines waiting on a mix of instructions (next frame, game seconds, real seconds,
// a condition), resumed by the engine's frame. Reports the frame cost per routine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Routine.h"

namespace {

constexpr int RoutineCount = 10000;
constexpr int Rounds = 15;
constexpr int FramesPerRound = 60;
constexpr float FrameSeconds = 1.0f / 60.0f;

int64_t g_resumes = 0;
bool g_gate = false; // flips every frame: the conditions hold on every second frame

Platform::Routine Waiter(int kind, float seconds) {
    for (;;) {
        switch (kind) {
        case 0: co_yield nullptr; break;
        case 1: co_yield Platform::WaitForSeconds(seconds); break;
        case 2: co_yield Platform::WaitForSecondsRealtime(seconds); break;
        default: {
            // Non-trivial instructions go through a named local (see the routine header).
            Platform::WaitInstruction wait = Platform::WaitUntil([] { return g_gate; });
            co_yield std::move(wait);
            break;
        }
        }
        ++g_resumes;
    }
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    Platform::Engine engine;
    for (int i = 0; i < RoutineCount; ++i)
        engine.Routines().Start(Waiter(i % 4, 0.05f + 0.01f * static_cast<float>(i % 20)));

    auto frames = [&](int n) {
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < n; ++f) {
            g_gate = !g_gate;
            engine.Step(FrameSeconds);
        }
        benchmark::DoNotOptimize(g_resumes);
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / n;
    };
    frames(FramesPerRound); // warm-up

    std::vector<double> times;
    for (int round = 0; round < Rounds; ++round) times.push_back(frames(FramesPerRound) / RoutineCount);
    if (engine.Routines().Count() != RoutineCount) {
        std::fprintf(stderr, "routines: only %zu of %d routines still live\n", engine.Routines().Count(), RoutineCount);
        return 1;
    }
    std::printf("ROW\troutines: 10k live, ns per routine per frame\t%.1f ns\t-\t-\t-\n", Median(times));
    return 0;
}
