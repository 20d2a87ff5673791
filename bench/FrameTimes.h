#pragma once
// Per-frame timing for the benchmarks that run real 60 Hz frames: each frame's wall time and the
// main thread's CPU time (the machine may be shared; CPU time leaves out time the thread waited).
#include <algorithm>
#include <chrono>
#include <vector>

#include <time.h>

namespace Bench {

inline double ThreadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

struct FrameTimes {
    std::vector<double> wall, cpu; // microseconds per frame

    // Times one frame's work.
    template <class F>
    void Measure(F&& work) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuMicros();
        work();
        cpu.push_back(ThreadCpuMicros() - cpuStart);
        wall.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
};

struct FrameFigures {
    double median = 0, worst = 0;       // wall time
    double cpuMedian = 0, cpuWorst = 0; // thread CPU time
};

inline FrameFigures Summarize(FrameTimes times) {
    FrameFigures f;
    if (times.wall.empty()) return f;
    std::sort(times.wall.begin(), times.wall.end());
    std::sort(times.cpu.begin(), times.cpu.end());
    f.median = times.wall[times.wall.size() / 2];
    f.worst = times.wall.back();
    f.cpuMedian = times.cpu[times.cpu.size() / 2];
    f.cpuWorst = times.cpu.back();
    return f;
}

} // namespace Bench
