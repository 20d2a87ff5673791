/*
 * Replaces an intact object with flying fragments when it is touched or its health runs out. Awake
 * makes the mesh collider a convex trigger; a touch breaks the object whatever its health, while
 * ApplyDamage breaks it at zero or below. Both paths end in Break, which hides the object and
 * releases the fragments that are left.
 */
#include "game/gameplay/BreakableObjectBehaviour.h"

#include <algorithm>
#include <limits>

#include "game/flow/SoundCues.h"
#include "game/gameplay/BreakableSetup.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"

namespace Game::Scripts::Behaviours {

void BreakableObjectBehaviour::DeclareFields(Platform::FieldList<BreakableObjectBehaviour>& f) {
    f.Add("_fragments", &BreakableObjectBehaviour::_fragments);
    f.Add("_health", &BreakableObjectBehaviour::_health);
}

void BreakableObjectBehaviour::Awake() {
    _meshCollider = GetComponent<Platform::MeshCollider>();
    _meshRenderer = GetComponent<Platform::MeshRenderer>();
    if (Platform::MeshCollider* collider = _meshCollider.Get()) {
        collider->convex = true;
        collider->isTrigger = true;
        FillMeshColliderFromFilter(*collider);
    } else {
        Platform::EngineLog::Warning("BreakableObjectBehaviour on '" + GetGameObject().Name() +
                                     "' has no mesh collider: nothing can touch or shoot it.");
    }
    // A negative layer means none was found, and the object keeps the layer it has.
    const int layer = TriggerObjectLayer();
    if (layer >= 0) GetGameObject().SetLayer(layer);
}

void BreakableObjectBehaviour::OnTriggerEnter(Platform::Collider& /*other*/) { Break(glm::vec3(0.0f)); }

// The hit direction is ignored, so the fragments are driven by the explosion alone. With health
// 30, a damage of 20 leaves 10 and nothing breaks; another 20 gives -10 and breaks it.
void BreakableObjectBehaviour::ApplyDamage(int32_t damage, const glm::vec3& /*forceDir*/) {
    // No lower bound, but no wrap-around either.
    const int64_t health = static_cast<int64_t>(_health) - damage;
    _health = static_cast<int32_t>(std::clamp<int64_t>(health, std::numeric_limits<int32_t>::min(),
                                                       std::numeric_limits<int32_t>::max()));
    if (_health <= 0) Break(glm::vec3(0.0f));
}

void BreakableObjectBehaviour::Break(const glm::vec3& breakForce) {
    Sound::SoundCues::Played.Raise(Sound::SoundCue::CrateBreak);
    if (Platform::MeshRenderer* renderer = _meshRenderer.Get()) renderer->SetEnabled(false);
    if (Platform::MeshCollider* collider = _meshCollider.Get()) collider->SetEnabled(false);
    const glm::vec3 centre = GetTransform().Position();
    for (const auto& ref : _fragments) {
        BreakableObjectFragment* fragment = ref.Get();
        if (!fragment) continue; // shot away already
        // Has to come before the forces: it makes the body non-kinematic, and a kinematic one
        // would not react to them.
        fragment->ChangeFragmentState(true);
        fragment->AddExplosionForce(ExplosionForce, centre, ExplosionRadius, ExplosionUpwardsModifier);
        fragment->AddDirectionForce(breakForce);
        Platform::Destroy(&fragment->GetGameObject(), FragmentLifetime);
    }
}

} // namespace Game::Scripts::Behaviours
