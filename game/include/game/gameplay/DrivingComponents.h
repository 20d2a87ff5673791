#pragma once

namespace Game {

// Registers the driving components (gesture and drag input, the phase controller, the car, its
// hatch and the drift launch) with the component registry under their class names.
void RegisterDrivingComponents();

} // namespace Game
