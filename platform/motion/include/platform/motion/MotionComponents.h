#pragma once
// Paths and animators, for scene files.

namespace Platform {

// Registers PathCreator and Animator with the scene loader. Safe to call more than once.
void RegisterMotionComponents();

} // namespace Platform
