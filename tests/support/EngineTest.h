#pragma once
// The one fixture for tests that run an engine: it owns the engine (made before, and gone after,
// every member of a derived fixture) and steps it with fixed frame times, never the wall clock.
//
//   class JumpTest : public TestSupport::EngineTest {};
//   TEST_F(JumpTest, LandsAfterHalfASecond) {
//       ...
//       StepSeconds(0.5f); // 30 frames of 1/60 s
//   }
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "platform/core/Engine.h"

namespace TestSupport {

class EngineTest : public ::testing::Test {
protected:
    static constexpr float DefaultFrame = 1 / 60.f;

    // `frameTime`: the frame time of StepFrames and StepSeconds when they are given none.
    explicit EngineTest(float frameTime = DefaultFrame) : _frameTime(frameTime) {}

    // The frames of `dt` that `seconds` take: the fewest whole frames whose total reaches it. A
    // quotient a thousandth of a frame above a whole number is that number (0.5 s at 1/60 s is
    // 30 frames, not 31); a negative or zero time takes none.
    static int FramesFor(float seconds, float dt) {
        const double frames = std::ceil(static_cast<double>(seconds) / static_cast<double>(dt) - 1e-3);
        return frames > 0 ? static_cast<int>(frames) : 0;
    }
    int FramesFor(float seconds) const { return FramesFor(seconds, _frameTime); }

    void StepFrames(int count, float dt) {
        for (int i = 0; i < count; ++i) engine.Step(dt);
    }
    void StepFrames(int count) { StepFrames(count, _frameTime); }
    void StepSeconds(float seconds, float dt) { StepFrames(FramesFor(seconds, dt), dt); }
    void StepSeconds(float seconds) { StepSeconds(seconds, _frameTime); }
    // Steps until `done` holds, testing it before each frame, for at most maxFrames frames: the
    // number of frames it took (0 when it held at once), or nothing when it never held. Nothing
    // reads as false, so `ASSERT_TRUE(StepFramesUntil(...))` fails when the condition never held.
    std::optional<int> StepFramesUntil(const std::function<bool()>& done, int maxFrames = 600) {
        for (int i = 0; i <= maxFrames; ++i) {
            if (done()) return i;
            if (i < maxFrames) engine.Step(_frameTime);
        }
        return std::nullopt;
    }
    float FrameTime() const { return _frameTime; }

    // Ends the engine and starts a fresh one in its place (`engine` stays valid).
    void RestartEngine() {
        _storage.reset();
        _storage.emplace();
    }

private:
    std::optional<Platform::Engine> _storage;

protected:
    Platform::Engine& engine = _storage.emplace();

private:
    float _frameTime;
};

} // namespace TestSupport
