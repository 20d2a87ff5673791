#pragma once
// Paths, cameras, particle effects, the vignette and animators, for scene files.

namespace Platform {

// Registers PathCreator, Camera, VirtualCamera, ParticleSystem, Vignette and Animator with the
// scene loader. Safe to call more than once.
void RegisterFxComponents();

} // namespace Platform
