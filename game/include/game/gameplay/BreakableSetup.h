#pragma once
// What the breakables (crates, their fragments, glass) need from the scene when they wake up.

namespace Platform {
class MeshCollider;
}

namespace Game {

// The layer intact breakable objects sit on. Names a free layer "TriggerObject" (8 when free)
// when the project has none yet; -1 only when all 32 layers are taken.
int TriggerObjectLayer();

// Scene files cannot list a mesh collider's points: a collider without any takes the vertices of
// the mesh on its object, as an editor builds it from the mesh. True when it has a shape source.
bool FillMeshColliderFromFilter(Platform::MeshCollider& collider);

} // namespace Game
