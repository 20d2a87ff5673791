#pragma once

namespace Game {

// Registers the game flow (game and in-game controllers, the crossfade curtain, the level
// components, the finish line, score platforms and confetti) with the scene loader.
void RegisterFlowComponents();

} // namespace Game
