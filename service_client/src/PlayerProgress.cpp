#include "service_client/PlayerProgress.h"

#include "Saturating.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace KavroGM {

namespace {
// Whole seconds, halves to even; clamped so a huge span cannot overflow the field.
int32_t WholeSeconds(double seconds) {
    const double rounded = std::nearbyint(seconds); // the default rounding mode rounds halves to even
    if (!(rounded > 0)) return 0;
    if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(rounded);
}

} // namespace

PlayerProgress::PlayerProgress(std::string name) : stepName(std::move(name)) { _stopwatch.Start(); }

void PlayerProgress::SaveDuration() {
    _stopwatch.Stop();
    stepDuration = Detail::SaturatingAdd(stepDuration, WholeSeconds(_stopwatch.ElapsedSeconds()));
    _stopwatch.Reset();
}

int32_t PlayerProgress::DurationSoFar() const { return Detail::SaturatingAdd(stepDuration, WholeSeconds(_stopwatch.ElapsedSeconds())); }

void PlayerProgress::Finalize(int32_t targetStatus) {
    stepCount = 1;
    status = targetStatus;
    SaveDuration();
}

} // namespace KavroGM
