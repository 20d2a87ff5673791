/*
 * Lets a glass pane fall once something enters its trigger. The entry plays the breaking cue,
 * makes the collider solid, hands the body over to physics with gravity and a random push, and
 * moves the pane to the default layer.
 */
#include "game/gameplay/BreakableGlassBehaviour.h"

#include "game/flow/SoundCues.h"
#include "game/gameplay/BreakableSetup.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/Random.h"

namespace Game::Scripts::Behaviours {

void BreakableGlassBehaviour::DeclareFields(Platform::FieldList<BreakableGlassBehaviour>& f) {
    f.Add("_rigidbody", &BreakableGlassBehaviour::_rigidbody);
    f.Add("_meshCollider", &BreakableGlassBehaviour::_meshCollider);
}

void BreakableGlassBehaviour::Awake() {
    // If either reference is missing, both are looked up again on this object, replacing the one
    // that was set.
    if (!_rigidbody || !_meshCollider) GetComponents();
    if (Platform::MeshCollider* collider = _meshCollider.Get()) FillMeshColliderFromFilter(*collider);
}

void BreakableGlassBehaviour::GetComponents() {
    _rigidbody = GetComponent<Platform::Rigidbody>();
    _meshCollider = GetComponent<Platform::MeshCollider>();
}

void BreakableGlassBehaviour::OnTriggerEnter(Platform::Collider& /*other*/) {
    Sound::SoundCues::Played.Raise(Sound::SoundCue::GlassBreak);
    if (Platform::MeshCollider* collider = _meshCollider.Get()) collider->isTrigger = false;
    if (Platform::Rigidbody* rb = _rigidbody.Get()) {
        // Cleared before the push, since a kinematic body does not respond to forces.
        rb->isKinematic = false;
        rb->useGravity = true;
        // Always the world's forward axis, whatever way the pane faces.
        rb->AddForce(glm::vec3(0.0f, 0.0f, 1.0f) * static_cast<float>(Platform::Random::Range(MinPush, MaxPushExclusive)));
    }
    const int layer = Platform::LayerMask::NameToLayer("Default");
    // A negative result cannot be used as a layer, so layer 0 takes its place.
    GetGameObject().SetLayer(layer >= 0 ? layer : 0);
}

} // namespace Game::Scripts::Behaviours
