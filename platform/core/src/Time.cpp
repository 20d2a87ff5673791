/*
 * Gives access to the engine's clock, whose values live in a State service. Getters use Read,
 * which falls back to an unstarted clock when no engine has one, while setters and direct users go
 * through Current. Inside a fixed step both delta getters report the fixed step length, so the
 * same movement code works in either kind of update.
 */
#include "platform/core/Time.h"

#include <algorithm>

#include "platform/core/Engine.h"

namespace Platform {

namespace {
// Reading the clock makes none: with no engine it reads as a clock that has not started.
const Time::State& Read() {
    static const Time::State notStarted;
    const Time::State* state = FindService<Time::State>();
    return state ? *state : notStarted;
}
} // namespace

Time::State& Time::Current() { return Service<State>(); }

float Time::DeltaTime() {
    const State& t = Read();
    return t.inFixedStep ? t.fixedDeltaTime : t.deltaTime;
}
float Time::UnscaledDeltaTime() {
    const State& t = Read();
    return t.inFixedStep ? t.fixedDeltaTime : t.unscaledDeltaTime;
}
float Time::FixedDeltaTime() { return Read().fixedDeltaTime; }
// The lower bound keeps the step above zero: 0 or a negative value becomes 0.0001 seconds.
void Time::SetFixedDeltaTime(float seconds) { Current().fixedDeltaTime = std::max(seconds, 0.0001f); }
float Time::TimeScale() { return Read().timeScale; }
// Negative scales become 0 and 250 becomes 100, so scaled time cannot run backwards.
void Time::SetTimeScale(float scale) { Current().timeScale = std::clamp(scale, 0.0f, 100.0f); }
float Time::GameTime() { return static_cast<float>(Read().time); }
float Time::UnscaledTime() { return static_cast<float>(Read().unscaledTime); }
double Time::RealtimeSinceStartup() { return Read().realtimeSinceStartup; }
int64_t Time::FrameCount() { return Read().frameCount; }
bool Time::InFixedTimeStep() { return Read().inFixedStep; }

} // namespace Platform
