// 10,000 float tweens with a mix of eases, stepped once per frame: our tween manager (through
// the engine's frame) against tweeny stepping the same values with the same eases. Both run in
// this process, interleaved round by round; the medians are reported.
#include <benchmark/benchmark.h>
// Debian puts tweeny's headers in their own folder.
#if __has_include(<tweeny.h>)
#include <tweeny.h>
#else
#include <tweeny/tweeny.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/motion/TweenManager.h"

namespace {

constexpr int TweenCount = 10000;
constexpr int Rounds = 15;
constexpr int FramesPerRound = 60;
constexpr float FrameSeconds = 1.0f / 60.0f;
// tweeny steps by whole milliseconds when given an integer, so its frame is slightly shorter than
// ours. Warm-up plus 15 rounds make 960 frames: 16 s for our tweens and 15.36 s for tweeny's, both
// well below the shortest duration of 30 s.
constexpr int32_t FrameMillis = 16;

// The order must match the cases in MakeTweeny, since both sides pick the ease by i % EaseKinds.
// With 16 entries, each ease gets 625 of the 10,000 tweens.
constexpr Platform::Ease Eases[] = {
    Platform::Ease::Linear,    Platform::Ease::InSine,   Platform::Ease::OutSine,  Platform::Ease::InOutSine,
    Platform::Ease::InQuad,    Platform::Ease::OutQuad,  Platform::Ease::InOutQuad, Platform::Ease::InCubic,
    Platform::Ease::OutCubic,  Platform::Ease::InOutCubic, Platform::Ease::InExpo, Platform::Ease::OutExpo,
    Platform::Ease::InOutExpo, Platform::Ease::InBack,   Platform::Ease::OutBack,  Platform::Ease::InOutBack,
};
constexpr int EaseKinds = sizeof(Eases) / sizeof(Eases[0]);

// Long enough that nothing finishes during the run (tweeny keeps durations in 16-bit ms).
uint16_t DurationMillis(int i) { return static_cast<uint16_t>(30000 + (i * 37) % 30000); }

using Tweeny = tweeny::tween<float>;

// Builds the counterpart of our tween i: same range 0 to 1, same duration, same ease. Tween 18,
// for instance, has 18 % 16 = 2, which is OutSine here and sinusoidalOut there.
Tweeny MakeTweeny(int i) {
    Tweeny t = tweeny::from(0.0f).to(1.0f).during(DurationMillis(i));
    using E = tweeny::easing;
    switch (i % EaseKinds) {
    case 0: t.via(E::linear); break;
    case 1: t.via(E::sinusoidalIn); break;
    case 2: t.via(E::sinusoidalOut); break;
    case 3: t.via(E::sinusoidalInOut); break;
    case 4: t.via(E::quadraticIn); break;
    case 5: t.via(E::quadraticOut); break;
    case 6: t.via(E::quadraticInOut); break;
    case 7: t.via(E::cubicIn); break;
    case 8: t.via(E::cubicOut); break;
    case 9: t.via(E::cubicInOut); break;
    case 10: t.via(E::exponentialIn); break;
    case 11: t.via(E::exponentialOut); break;
    case 12: t.via(E::exponentialInOut); break;
    case 13: t.via(E::backIn); break;
    case 14: t.via(E::backOut); break;
    // Index 15, InOutBack. An ease added to the table without its own case would also land here
    // and no longer match.
    default: t.via(E::backInOut); break;
    }
    return t;
}

// Sorts its own copy and needs at least one value; with 15 rounds it returns the element at index
// 7.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The clock is read once around all 60 calls, so its own cost is spread thinly over the frames.
template <class F>
double NanosecondsPerFrame(F&& frame) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < FramesPerRound; ++i) frame();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / FramesPerRound;
}

} // namespace

int main() {
    Platform::Engine engine;
    std::vector<float> ours(TweenCount, 0.0f);
    for (int i = 0; i < TweenCount; ++i) {
        // The getter and setter keep this pointer, so ours is sized up front and must not be
        // resized while the tweens live.
        float* v = &ours[i];
        Platform::Tweens::To([v] { return *v; }, [v](float x) { *v = x; }, 1.0f, DurationMillis(i) / 1000.0f)
            .SetEase(Eases[i % EaseKinds])
            .SetLoops(-1);
    }

    std::vector<float> theirs(TweenCount, 0.0f);
    std::vector<Tweeny> reference;
    reference.reserve(TweenCount);
    for (int i = 0; i < TweenCount; ++i) reference.push_back(MakeTweeny(i));

    auto ourFrame = [&] {
        engine.Step(FrameSeconds);
        // Makes the compiler treat the values as used, so the work that produced them can't be
        // dropped.
        benchmark::DoNotOptimize(ours.data());
    };
    auto theirFrame = [&] {
        // Storing each result matches the write our setter makes per tween, so both sides pay for
        // it.
        for (int i = 0; i < TweenCount; ++i) theirs[i] = reference[i].step(FrameMillis);
        benchmark::DoNotOptimize(theirs.data());
    };
    // Warm-up: caches, first steps (start values), lazy allocations.
    NanosecondsPerFrame(ourFrame);
    NanosecondsPerFrame(theirFrame);

    std::vector<double> ourTimes, theirTimes;
    // Alternating the two sides lets a slow spell of the machine fall on both instead of skewing
    // one.
    for (int round = 0; round < Rounds; ++round) {
        ourTimes.push_back(NanosecondsPerFrame(ourFrame));
        theirTimes.push_back(NanosecondsPerFrame(theirFrame));
    }
    // Tweens that had ended early would make our frames look cheaper, so the run fails without
    // printing a row.
    if (Platform::Tweens::ActiveCount() != TweenCount) {
        std::fprintf(stderr, "tweens: only %zu of %d tweens still running\n", Platform::Tweens::ActiveCount(), TweenCount);
        return 1;
    }
    const double o = Median(ourTimes), r = Median(theirTimes);
    // The last figure is our time over tweeny's: 300 against 200 would print 1.50, right at the
    // limit.
    std::printf("ROW\ttweens: 10k stepped per frame\t%.0f ns\t%.0f ns\t%.2f\t<= 1.5\n", o, r, o / r);
    return 0;
}
