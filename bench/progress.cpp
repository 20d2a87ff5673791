// 10,000 finished progress records waiting for the tracker (none reachable: the client is not
// initialised, so the batch stays stored and pending). Reported: the heap the pending batch takes,
// the cost of loading it at start, the frame cost while it waits (against the same client with
// nothing pending), and the cost of one more finished step, which merges and stores the batch
// (preferences in a SQLite file, as in the game).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/os/Preferences.h"
#include "service_client/KavGmPlayerProgress.h"

namespace {

using Clock = std::chrono::steady_clock;
using KavroGM::KavGmPlayerProgress;

// Also the last level StoreBatch writes, so Records + 1 (10001) names a step outside the batch,
// and the pending count main insists on.
constexpr int Records = 10000;
constexpr int Frames = 600;
constexpr int Stops = 30;
constexpr float FrameSeconds = 1.0f / 60.0f;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Takes a copy, so sorting leaves the caller's samples in order. The vector must not be empty. An
// even count gives the upper middle value: 30 stops yield v[15], the 16th smallest.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

size_t HeapInUse() { return mallinfo2().uordblks; }

// Writes the preferences the client will find at start, so it must run after Preferences::Use and
// before the client is built. Values vary by level: level 89 gets count 1 + 2 = 3, duration 30 +
// 89 = 119 and status 1.
void StoreBatch(int records) {
    std::vector<std::pair<std::string, KavroGM::PlayerProgress>> entries;
    for (int level = 1; level <= records; ++level) {
        KavroGM::PlayerProgress p;
        p.stepName = KavGmPlayerProgress::LevelStepName(level);
        p.stepCount = 1 + level % 3;
        p.stepDuration = 30 + level % 90;
        p.status = level % 2;
        entries.emplace_back(p.Key(), p);
    }
    // With no records the key is left unset instead of holding an empty list.
    if (records > 0) Platform::Preferences::SetString(KavGmPlayerProgress::PlayerProgressKey, KavGmPlayerProgress::ToStoredJson(entries));
    Platform::Preferences::SetInt(KavGmPlayerProgress::GameStartKey, 1);
}

// Stays all zero when the store cannot be opened; main then sees 0 pending records in the full run
// and exits with 1.
struct Figures {
    double loadMicros = 0;
    size_t heapBytes = 0;
    size_t pending = 0;
    double frameMedian = 0, frameWorst = 0;
    double stopMedian = 0, stopWorst = 0;
};

// Wipes dir recursively first, so each run starts from an empty store and dir must hold nothing
// else.
Figures Measure(const std::filesystem::path& dir, int records) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    Figures f;
    Platform::Engine engine;
    auto store = Platform::PrefsStore::Open(dir / "prefs.db");
    if (!store) {
        std::fprintf(stderr, "progress: %s\n", store.Error().c_str());
        return f;
    }
    Platform::Preferences::Use(std::move(store).Value());
    StoreBatch(records);

    // Taken after StoreBatch has returned and freed its entries and JSON text, so the difference
    // is what building the client leaves allocated, the client object included.
    const size_t heapBefore = HeapInUse();
    const auto start = Clock::now();
    auto progress = std::make_unique<KavGmPlayerProgress>(false);
    f.loadMicros = Micros(Clock::now() - start);
    f.heapBytes = HeapInUse() - heapBefore;
    // Read before any stop, so the extra step cannot change the count that main checks.
    f.pending = progress->PendingRecordCount();

    for (int i = 0; i < 30; ++i) engine.Step(FrameSeconds); // the first attempt stores and waits
    std::vector<double> frames;
    for (int i = 0; i < Frames; ++i) {
        const auto t = Clock::now();
        engine.Step(FrameSeconds);
        // The elapsed time is computed before push_back runs, so growth of the vector is not
        // timed.
        frames.push_back(Micros(Clock::now() - t));
    }
    f.frameMedian = Median(frames);
    f.frameWorst = *std::max_element(frames.begin(), frames.end());

    std::vector<double> stops;
    for (int i = 0; i < Stops; ++i) {
        progress->StartProgress(Records + 1);
        const auto t = Clock::now();
        // Only the stop is timed; the start before it and the frame after it stay outside the
        // clock.
        progress->StopProgress(Records + 1, 0);
        stops.push_back(Micros(Clock::now() - t));
        engine.Step(FrameSeconds);
    }
    f.stopMedian = Median(stops);
    f.stopWorst = *std::max_element(stops.begin(), stops.end());
    // The client goes before the store is detached, so its destructor still runs with preferences
    // in place.
    progress.reset();
    Platform::Preferences::Use(nullptr);
    return f;
}

} // namespace

int main() {
    const auto dir = std::filesystem::temp_directory_path() / "roofshot-bench-progress";
    const Figures none = Measure(dir, 0);
    const Figures full = Measure(dir, Records);
    // Removed before the check, so the failure exit leaves no directory behind either.
    std::filesystem::remove_all(dir);
    if (full.pending != static_cast<size_t>(Records)) {
        std::fprintf(stderr, "progress: %zu records pending, expected %d\n", full.pending, Records);
        return 1;
    }
    std::printf("ROW\tprogress: 10k pending records, heap\t%.0f KiB\t-\t-\t-\n", static_cast<double>(full.heapBytes) / 1024.0);
    std::printf("ROW\tprogress: 10k pending records, load at start\t%.1f ms\t%.2f ms with none\t-\t-\n", full.loadMicros / 1000.0,
                none.loadMicros / 1000.0);
    std::printf("ROW\tprogress: 10k pending records, median / worst frame\t%.1f / %.1f us\t%.1f / %.1f us with none\t-\t-\n",
                full.frameMedian, full.frameWorst, none.frameMedian, none.frameWorst);
    std::printf("ROW\tprogress: 10k pending records, one more finished step (merge + store)\t%.2f / %.2f ms median / worst\t"
                "%.3f ms with none\t-\t-\n",
                full.stopMedian / 1000.0, full.stopWorst / 1000.0, none.stopMedian / 1000.0);
    return 0;
}
