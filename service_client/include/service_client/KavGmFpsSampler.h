#pragma once
// Measures the frame rate the device really reaches: a number of instantaneous frame-rate samples
// taken at a fixed rate of real time, the ones more than one standard deviation from their mean
// dropped, the mean of the rest reported.
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/KavLog.h"
#include "platform/core/Routine.h"

namespace KavroGM {

class KavGmFpsSampler {
public:
    // Starts a measurement of `sampleCount` samples, `sampleRate` a second; `onComplete` gets the
    // average frame rate. Both numbers must be 1 or more: otherwise nothing is measured and
    // `onComplete` is never called.
    void TakeSample(int32_t sampleCount, int32_t sampleRate, std::function<void(float)> onComplete);

    // The measuring routine itself (TakeSample starts it under its default key).
    Platform::Routine FpsSampler(int32_t targetSampleCount, int32_t sampleRate, std::function<void(float)> onComplete);

    // Population standard deviation of selector(value); 0 for no values.
    template <class T, class Selector>
    static double StandardDeviation(const std::vector<T>& values, Selector selector) {
        if (values.empty()) return 0;
        double mean = 0;
        for (const T& v : values) mean += static_cast<double>(selector(v));
        mean /= static_cast<double>(values.size());
        double sum = 0;
        for (const T& v : values) {
            const double d = static_cast<double>(selector(v)) - mean;
            sum += d * d;
        }
        return std::sqrt(sum / static_cast<double>(values.size()));
    }

    // The values whose selector(value) lies within k standard deviations of the mean, in order.
    template <class T, class Selector>
    static std::vector<T> SkipOutliers(const std::vector<T>& values, double k, Selector selector) {
        std::vector<T> kept;
        if (values.empty()) return kept;
        double mean = 0;
        for (const T& v : values) mean += static_cast<double>(selector(v));
        mean /= static_cast<double>(values.size());
        const double delta = StandardDeviation(values, selector) * k;
        for (const T& v : values)
            if (std::fabs(static_cast<double>(selector(v)) - mean) <= delta) kept.push_back(v);
        return kept;
    }

    KavroLog::KavLog Log{"KavGmFpsSampler", KavroLog::DebugLevels::Info};

private:
    static Platform::Routine FpsSampler(std::shared_ptr<std::vector<float>> snapshots, int32_t targetSampleCount,
                                        int32_t sampleRate, std::function<void(float)> onComplete);

    // Shared with the running routine, which may outlive a call.
    std::shared_ptr<std::vector<float>> _snapshots = std::make_shared<std::vector<float>>();
};

} // namespace KavroGM
