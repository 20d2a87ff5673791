#pragma once

namespace Game {

// Registers the driving components (input, phases, car, drift, level components) with the
// component registry under their class names.
void RegisterDrivingComponents();

} // namespace Game
