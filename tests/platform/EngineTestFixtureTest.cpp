/*
 * Checks the stepping helpers of the engine fixture: how seconds become whole frames, when
 * conditional stepping stops and what it returns, and that a derived fixture can choose its own
 * frame time.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/core/Time.h"
#include "support/EngineTest.h"

namespace {

class EngineTestFixtureTest : public TestSupport::EngineTest {};

class SlowFramesTest : public TestSupport::EngineTest {
protected:
    SlowFramesTest() : EngineTest(0.25f) {}
};

} // namespace

TEST_F(EngineTestFixtureTest, SecondsTakeTheFewestWholeFramesThatReachThem) {
    struct Case {
        float seconds, dt;
        int frames;
    };
    // Frames are rounded up: 0.51 s at 60 a second is 30.6 frames, so 31. A quotient that is whole
    // but for float rounding, such as 1.1 s, stays at 66.
    for (const Case& c : {Case{0.5f, 1 / 60.f, 30}, Case{1.1f, 1 / 60.f, 66}, Case{0.51f, 1 / 60.f, 31},
                          Case{0.56f, 0.02f, 28}, Case{0.001f, 1 / 60.f, 1}, Case{0, 1 / 60.f, 0},
                          Case{-1, 1 / 60.f, 0}})
        EXPECT_EQ(FramesFor(c.seconds, c.dt), c.frames) << c.seconds << " s at " << c.dt;
}

TEST_F(EngineTestFixtureTest, StepsCountFramesAndStopWhenTheConditionHolds) {
    const auto start = Platform::Time::FrameCount();
    StepSeconds(0.5f);
    EXPECT_EQ(Platform::Time::FrameCount() - start, 30);
    EXPECT_EQ(StepFramesUntil([&] { return Platform::Time::FrameCount() - start >= 33; }), 3);
    EXPECT_FALSE(StepFramesUntil([] { return false; }, 5)) << "a condition that never held reads as false";
    // The five frames of the failed wait count too: 30 + 3 + 5 = 38.
    EXPECT_EQ(Platform::Time::FrameCount() - start, 38);
    RestartEngine(); // a fresh engine, a fresh clock
    const std::optional<int> atOnce = StepFramesUntil([] { return true; });
    EXPECT_TRUE(atOnce) << "a condition that held before any frame reads as true";
    // Zero frames is a result of its own; only an empty optional means the condition did not hold.
    EXPECT_EQ(atOnce, 0);
}

TEST_F(SlowFramesTest, AFixtureMayChooseItsFrameTime) {
    const double start = Platform::Time::GameTime();
    StepSeconds(1);
    EXPECT_NEAR(Platform::Time::GameTime() - start, 1.0, 1e-6);
    EXPECT_EQ(FramesFor(1), 4);
}
