/*
 * Keeps the clock in a single State that the accessors reach through Current(), which creates it
 * on first use. The setters clamp what they store, and both delta getters return the fixed step
 * while inFixedStep is set, so the same calling code works in either kind of update.
 */
#include "platform/core/Time.h"

#include <algorithm>

namespace Platform {

Time::State& Time::Current() {
    static State state;
    return state;
}

void Time::Reset() { Current() = State{}; }

float Time::DeltaTime() { return Current().inFixedStep ? Current().fixedDeltaTime : Current().deltaTime; }
float Time::UnscaledDeltaTime() { return Current().inFixedStep ? Current().fixedDeltaTime : Current().unscaledDeltaTime; }
float Time::FixedDeltaTime() { return Current().fixedDeltaTime; }
// The floor keeps the step above zero: 0 or -1 is stored as 0.0001.
void Time::SetFixedDeltaTime(float seconds) { Current().fixedDeltaTime = std::max(seconds, 0.0001f); }
float Time::TimeScale() { return Current().timeScale; }
void Time::SetTimeScale(float scale) { Current().timeScale = std::clamp(scale, 0.0f, 100.0f); }
float Time::GameTime() { return static_cast<float>(Current().time); }
float Time::UnscaledTime() { return static_cast<float>(Current().unscaledTime); }
double Time::RealtimeSinceStartup() { return Current().realtimeSinceStartup; }
int64_t Time::FrameCount() { return Current().frameCount; }
bool Time::InFixedTimeStep() { return Current().inFixedStep; }

} // namespace Platform
