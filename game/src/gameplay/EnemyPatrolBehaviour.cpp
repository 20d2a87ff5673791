/*
 * Walks an enemy back and forth between its starting position and a walk point until a car hits it
 * and it turns into a ragdoll.
 */
#include "game/gameplay/EnemyPatrolBehaviour.h"

#include "game/gameplay/CarBehaviour.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/motion/Tween.h"

namespace Game::Scripts::Behaviours {

void EnemyPatrolBehaviour::DeclareFields(Platform::FieldList<EnemyPatrolBehaviour>& f) {
    f.Add("_selfRagdoll", &EnemyPatrolBehaviour::_selfRagdoll);
    f.Add("_walkPoint", &EnemyPatrolBehaviour::_walkPoint);
}

void EnemyPatrolBehaviour::Start() {
    Platform::Transform& self = GetTransform();
    // Without a walk point the target is the enemy's own position, so it simply stands still.
    _walkPos = _walkPoint ? _walkPoint->Position() : self.Position();
    Platform::DOMove(self, _walkPos, WalkDuration).SetLoops(-1, Platform::LoopType::Yoyo);
}

void EnemyPatrolBehaviour::OnTriggerEnter(Platform::Collider& other) {
    if (!other.GetGameObject().GetComponent<CarBehaviour>()) return;
    // The patrol tween loops forever and would go on dragging the body along its route after the
    // ragdoll takes over.
    Platform::DOKill(GetTransform());
    _knockedDown = true;
    if (auto* ragdoll = _selfRagdoll.Get()) ragdoll->SwitchToRagdoll(GetTransform().Forward() * KnockForce);
}

} // namespace Game::Scripts::Behaviours
