#include "game/gameplay/CombatComponents.h"

#include "game/gameplay/BreakableGlassBehaviour.h"
#include "game/gameplay/BreakableObjectBehaviour.h"
#include "game/gameplay/BreakableObjectFragment.h"
#include "game/gameplay/CharacterAnimationBehaviour.h"
#include "game/gameplay/CrushableBehaviour.h"
#include "game/gameplay/ProjectileBehaviour.h"
#include "game/gameplay/RagdollBehaviour.h"
#include "game/gameplay/ShootingBehaviour.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Layers.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/physics/MeshCollider.h"

namespace Game {

void RegisterCombatComponents() {
    using Platform::ComponentRegistry;
    using namespace Scripts::Behaviours;
    ComponentRegistry::Register<ShootingBehaviour>("ShootingBehaviour");
    ComponentRegistry::Register<ProjectileBehaviour>("ProjectileBehaviour");
    ComponentRegistry::Register<RagdollBehaviour>("RagdollBehaviour");
    ComponentRegistry::Register<CharacterAnimationBehaviour>("CharacterAnimationBehaviour");
    ComponentRegistry::Register<BreakableObjectBehaviour>("BreakableObjectBehaviour");
    ComponentRegistry::Register<BreakableObjectFragment>("BreakableObjectFragment");
    ComponentRegistry::Register<BreakableGlassBehaviour>("BreakableGlassBehaviour");
    ComponentRegistry::Register<::CrushableBehaviour>("CrushableBehaviour");
}

int TriggerObjectLayer() {
    static constexpr const char* Name = "TriggerObject";
    static constexpr int Preferred = 8; // the first layer projects may name
    int layer = Platform::LayerMask::NameToLayer(Name);
    if (layer >= 0) return layer;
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
    if (!collider.Points().empty()) return true;
    const Platform::MeshFilter* filter = collider.GetComponent<Platform::MeshFilter>();
    if (!filter) return false;
    const Platform::MeshPtr& mesh = filter->sharedMesh();
    if (!mesh) return false;
    collider.SetPoints(mesh->Vertices());
    return true;
}

} // namespace Game
