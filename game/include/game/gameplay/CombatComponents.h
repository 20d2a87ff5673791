#pragma once

namespace Platform {
class MeshCollider;
}

namespace Game {

// Registers the guns, bullets, ragdolls and destructibles with the scene loader. Safe to call
// more than once.
void RegisterCombatComponents();

// The layer intact breakable objects sit on. Names a free layer "TriggerObject" (8 when free)
// when the project has none yet; -1 only when all 32 layers are taken.
int TriggerObjectLayer();

// Scene files cannot list a mesh collider's points: a collider without any takes the vertices of
// the mesh on its object, as an editor builds it from the mesh. True when it has a shape source.
bool FillMeshColliderFromFilter(Platform::MeshCollider& collider);

} // namespace Game
