#pragma once

namespace Game {

// Registers the fighters (player shooter, enemies, their manager and hats), guns, bullets,
// ragdolls and destructibles with the scene loader. Safe to call more than once.
void RegisterCombatComponents();

} // namespace Game
