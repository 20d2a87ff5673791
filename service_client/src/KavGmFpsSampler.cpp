#include "service_client/KavGmFpsSampler.h"

#include "foundation/CoroutineController.h"
#include "platform/core/Time.h"

namespace KavroGM {

void KavGmFpsSampler::TakeSample(int32_t sampleCount, int32_t sampleRate, std::function<void(float)> onComplete) {
    // A measurement without samples has no mean, and a rate of 0 would wait for ever.
    if (sampleCount < 1 || sampleRate < 1) {
        Log.Error("A measurement needs at least one sample at a rate of at least one a second. sampleCount: " +
                  std::to_string(sampleCount) + ", sampleRate: " + std::to_string(sampleRate));
        return;
    }
    _snapshots->clear();
    KavroCoroutine::CoroutineController::StartCoroutine(FpsSampler(sampleCount, sampleRate, std::move(onComplete)));
}

Platform::Routine KavGmFpsSampler::FpsSampler(int32_t targetSampleCount, int32_t sampleRate, std::function<void(float)> onComplete) {
    return FpsSampler(_snapshots, targetSampleCount, sampleRate, std::move(onComplete)).DeclaredBy("KavGmFpsSampler");
}

Platform::Routine KavGmFpsSampler::FpsSampler(std::shared_ptr<std::vector<float>> snapshots, int32_t targetSampleCount,
                                              int32_t sampleRate, std::function<void(float)> onComplete) {
    const float interval = 1.0f / static_cast<float>(std::max(1, sampleRate));
    while (static_cast<int64_t>(snapshots->size()) < targetSampleCount) {
        co_yield Platform::WaitForSecondsRealtime(interval);
        // A frame of no length (a paused clock, a frame run only to poll) has no rate: the sample
        // is the next frame that took time.
        float frame = Platform::Time::UnscaledDeltaTime();
        while (!(frame > 0) || !std::isfinite(1.0f / frame)) {
            co_yield nullptr;
            frame = Platform::Time::UnscaledDeltaTime();
        }
        snapshots->push_back(1.0f / frame);
    }
    const std::vector<float> kept = SkipOutliers(*snapshots, 1.0, [](float v) { return static_cast<double>(v); });
    if (kept.empty()) co_return; // cannot happen with one sample or more; no mean, no answer
    double sum = 0;
    for (const float v : kept) sum += v;
    if (onComplete) onComplete(static_cast<float>(sum / static_cast<double>(kept.size())));
}

} // namespace KavroGM
