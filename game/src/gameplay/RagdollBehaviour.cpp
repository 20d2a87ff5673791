/*
 * Hands a character over from animation to physics, either letting it drop or throwing it with a
 * force. Both Activate overloads lead to SwitchToRagdoll, which plays the sound, stops the
 * animator, freezes the other bodies and then frees the bones. Nothing here switches the character
 * back.
 */
#include "game/gameplay/RagdollBehaviour.h"

#include "game/flow/SoundCues.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/motion/Animator.h"

namespace Game::Scripts::Behaviours {

void RagdollBehaviour::DeclareFields(Platform::FieldList<RagdollBehaviour>& f) {
    f.Add("_bonesWithRigidbodies", &RagdollBehaviour::_bonesWithRigidbodies);
    f.Add("_nonBoneRigidbodies", &RagdollBehaviour::_nonBoneRigidbodies);
}

void RagdollBehaviour::Awake() {
    // Characters often carry the animator on their model below the root.
    _selfAnimator = GetGameObject().GetComponentInChildren<Platform::Animator>(true);
}

void RagdollBehaviour::Activate() { SwitchToRagdoll(glm::vec3(0.0f)); }

void RagdollBehaviour::Activate(const glm::vec3& force) { SwitchToRagdoll(force); }

void RagdollBehaviour::SwitchToRagdoll(const glm::vec3& force) {
    Sound::SoundCues::Played.Raise(Sound::SoundCue::RagdollFall);
    // The animator goes first, or it would keep writing poses over the bones that physics is
    // moving.
    if (Platform::Animator* animator = _selfAnimator.Get()) animator->SetEnabled(false);
    // Kinematic bodies ignore forces and gravity, so these no longer drive the character while the
    // bones fall.
    for (const auto& body : _nonBoneRigidbodies)
        if (Platform::Rigidbody* rb = body.Get()) rb->isKinematic = true;
    const bool push = force != glm::vec3(0.0f);
    for (const auto& bone : _bonesWithRigidbodies) {
        Platform::Rigidbody* rb = bone.Get();
        if (!rb) continue;
        rb->isKinematic = false;
        rb->useGravity = true;
        // Each bone takes the whole push.
        if (push) rb->AddForce(force, Platform::ForceMode::Impulse);
    }
}

} // namespace Game::Scripts::Behaviours
