// The frame-rate sampler on the virtual clock: the frame times the test steps are the samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "foundation/CoroutineController.h"
#include "foundation/KavLog.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "service_client/KavGmFpsSampler.h"

using KavroGM::KavGmFpsSampler;

namespace {

// Debug logging is on for each test and off again afterwards, since the flag is static and would
// carry over into other tests.
class FpsSamplerTest : public ::testing::Test {
protected:
    void SetUp() override { KavroLog::KavLog::IsDebugModeOn = true; }
    void TearDown() override { KavroLog::KavLog::IsDebugModeOn = false; }

    // One sample a frame that took time (the waits are shorter than any such frame).
    std::optional<float> Measure(const std::vector<float>& frames) {
        std::optional<float> result;
        // Only frames longer than zero can give a sample. Asking for one per entry would leave the
        // measurement waiting for samples that never come, and the callback would not run.
        const auto count = std::count_if(frames.begin(), frames.end(), [](float dt) { return dt > 0; });
        // At 1000 samples a second each wait is 1 ms, so any of the frames used here ends it.
        sampler.TakeSample(static_cast<int32_t>(count), 1000, [&](float fps) { result = fps; });
        engine.Step(1.0f / 60); // the routine begins and starts its first wait
        for (const float dt : frames) engine.Step(dt);
        return result;
    }

    Platform::Engine engine;
    Platform::EngineLog::Capture log;
    KavGmFpsSampler sampler;
};

} // namespace

TEST_F(FpsSamplerTest, OutliersBeyondOneDeviationAreDroppedBeforeTheMean) {
    struct Case {
        std::vector<float> frames;
        float expected;
    };
    // In the second case, 30 and 60 fps have a mean of 45 and a deviation of 15. Both lie exactly
    // on the limit and must be kept, or there would be nothing left to average.
    for (const Case& c : {Case{{1 / 60.f, 1 / 60.f, 1 / 60.f, 1 / 10.f}, 60}, // 10 lies 37.5 from the mean, deviation 21.65
                          Case{{1 / 30.f, 1 / 60.f}, 45},                      // both exactly one deviation away
                          Case{{0.05f}, 20},                                   // a 50 ms frame is 20 fps
                          Case{{1 / 32.f, 1 / 32.f, 1 / 32.f}, 32}}) {
        const auto fps = Measure(c.frames);
        ASSERT_TRUE(fps);
        EXPECT_NEAR(*fps, c.expected, 1e-3);
    }
}

TEST_F(FpsSamplerTest, AZeroLengthFrameIsNoSampleTheNextFrameThatTookTimeIs) {
    const auto fps = Measure({0, 0, 1 / 50.f, 0, 1 / 50.f, 1 / 50.f});
    ASSERT_TRUE(fps);
    // The rate is one divided by the frame time, so a zero-length frame taken as a sample would
    // make the mean infinite.
    EXPECT_TRUE(std::isfinite(*fps));
    EXPECT_NEAR(*fps, 50, 1e-3);
}

TEST_F(FpsSamplerTest, AMeasurementWithoutSamplesIsRefusedAndNeverAnswers) {
    // No samples, a negative number of samples, and a rate of 0, for which the wait of one second
    // divided by the rate has no value.
    for (const auto& [count, rate] : {std::pair{0, 15}, std::pair{-3, 15}, std::pair{30, 0}}) {
        bool answered = false;
        sampler.TakeSample(count, rate, [&](float) { answered = true; });
        // 200 frames at 60 fps last over 3 seconds, longer than the 2 seconds that 30 samples at
        // 15 a second would need, so a late answer would be noticed.
        for (int i = 0; i < 200; ++i) engine.Step(1 / 60.f);
        EXPECT_FALSE(answered);
        EXPECT_FALSE(KavroCoroutine::CoroutineController::IsCoroutineRunning("KavGmFpsSamplerFpsSampler"));
    }
    EXPECT_EQ(log.On(Platform::LogChannel::Error).size(), 3u);
}

TEST_F(FpsSamplerTest, ThirtySamplesAtFifteenASecondTakeAboutTwoSeconds) {
    std::optional<float> result;
    double doneAt = 0;
    sampler.TakeSample(30, 15, [&](float fps) {
        result = fps;
        doneAt = Platform::Time::RealtimeSinceStartup();
    });
    // 1/128 s is exact in binary, so no rounding builds up. A wait of 1/15 s is 8.53 frames and
    // ends on the ninth; 30 waits take 270 frames, about 2.11 s. The loop gives up after 3 s.
    for (int i = 0; i < 128 * 3 && !result; ++i) engine.Step(1 / 128.f);
    ASSERT_TRUE(result);
    EXPECT_FLOAT_EQ(*result, 128);
    EXPECT_GE(doneAt, 2.0);
    EXPECT_LT(doneAt, 2.15); // each wait ends on the first frame past its 1/15 s
}

TEST_F(FpsSamplerTest, ASecondRequestWhileMeasuringIsRefusedAndTheFirstRefillsTheEmptiedList) {
    std::vector<float> answers;
    sampler.TakeSample(4, 1000, [&](float fps) { answers.push_back(fps); });
    engine.Step(1 / 60.f);
    engine.Step(1 / 10.f); // 10 fps, emptied by the second request below
    // This callback would store a negative number, so the answer shows which of the two requests
    // it belongs to.
    sampler.TakeSample(4, 1000, [&](float fps) { answers.push_back(-fps); });
    // The first request needs all four of its samples again, and these four frames supply them.
    for (int i = 0; i < 4; ++i) engine.Step(1 / 32.f);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FLOAT_EQ(answers[0], 32);
    EXPECT_TRUE(log.Contains(Platform::LogChannel::Error, "Coroutine ALREADY exists! Key: KavGmFpsSamplerFpsSampler"));
}

TEST(FpsSamplerMathTest, StandardDeviationAndOutliers) {
    const std::vector<float> values{60, 60, 60, 10};
    const auto widen = [](float v) { return static_cast<double>(v); };
    // The squared distances add up to 1875; divided by all 4 values that gives a deviation of
    // 21.65. Dividing by 3, as for a sample, would give 25.
    EXPECT_NEAR(KavGmFpsSampler::StandardDeviation(values, widen), 21.6506, 1e-4);
    EXPECT_EQ(KavGmFpsSampler::SkipOutliers(values, 1.0, widen), (std::vector<float>{60, 60, 60}));
    // Equal values have a deviation of 0 and lie 0 from the mean, so a value on the limit must be
    // kept here too.
    EXPECT_EQ(KavGmFpsSampler::SkipOutliers(std::vector<float>{7, 7}, 1.0, widen), (std::vector<float>{7, 7}));
    EXPECT_TRUE(KavGmFpsSampler::SkipOutliers(std::vector<float>{}, 1.0, widen).empty());
    EXPECT_EQ(KavGmFpsSampler::StandardDeviation(std::vector<float>{}, widen), 0);
}
