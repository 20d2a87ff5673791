/*
 * Supplies two setup helpers for breakable objects: one finds or claims the layer for trigger
 * objects, the other gives a mesh collider its points.
 */
#include "game/gameplay/BreakableSetup.h"

#include "platform/core/Layers.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/physics/MeshCollider.h"

namespace Game {

int TriggerObjectLayer() {
    static constexpr const char* Name = "TriggerObject";
    static constexpr int Preferred = 8; // the first layer projects may name
    int layer = Platform::LayerMask::NameToLayer(Name);
    if (layer >= 0) return layer;
    // Claims the first unnamed layer from 8 upwards: if 8 and 9 are named and 10 is not, 10 is
    // returned. When none is free the result is -1, which callers must handle.
    for (int i = 0; i < Platform::LayerMask::LayerCount - Preferred; ++i) {
        const int candidate = Preferred + i;
        if (Platform::LayerMask::LayerToName(candidate).empty()) {
            Platform::LayerMask::SetLayerName(candidate, Name);
            return candidate;
        }
    }
    return -1;
}

bool FillMeshColliderFromFilter(Platform::MeshCollider& collider) {
    // Points set earlier win over the mesh and count as success.
    if (!collider.Points().empty()) return true;
    const Platform::MeshFilter* filter = collider.GetComponent<Platform::MeshFilter>();
    if (!filter) return false;
    const Platform::MeshPtr& mesh = filter->sharedMesh();
    if (!mesh) return false;
    collider.SetPoints(mesh->Vertices());
    return true;
}

} // namespace Game
