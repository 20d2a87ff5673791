#pragma once

namespace Game {

// Registers the game's panels, HUD elements and tutorials with the scene loader. Calling it
// again does nothing.
void RegisterUiComponents();

} // namespace Game
