#pragma once

namespace Game {

// Registers the engine's and the game's component types with the scene loader.
void RegisterGameComponents();

} // namespace Game
