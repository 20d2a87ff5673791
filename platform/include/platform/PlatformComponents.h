#pragma once

namespace Platform {

// Registers every component type of the engine layer with the scene loader.
void RegisterPlatformComponents();

} // namespace Platform
