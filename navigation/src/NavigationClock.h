#pragma once
// UTC time as the engine's real-time clock advances it: the wall clock's UTC when first asked
// (per engine), plus the engine's real time since then. In a window this follows the wall clock;
// in headless runs and tests it follows the virtual clock, so time limits and double presses
// behave the same however fast the frames are simulated.
#include "foundation/DateTime.h"

namespace KavroNavigation::Detail {

KavroUtils::DateTime UtcNow();

} // namespace KavroNavigation::Detail
