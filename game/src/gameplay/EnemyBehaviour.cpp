/*
 * Drives one enemy from activation to death. Initialize records its positions and full health and
 * starts AttackRoutine, which alternates between hiding and shooting, or just shoots when cover is
 * not used. ApplyDamage lowers _hp, and a value of zero both ends the routine and leads to Die,
 * which raises Died for listeners such as the enemy manager.
 */
#include "game/gameplay/EnemyBehaviour.h"

#include <algorithm>
#include <limits>

#include "game/gameplay/HitReactionBehaviour.h"
#include "game/gameplay/PlayerBehaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/motion/Tween.h"

namespace Game::Scripts::Behaviours {

void EnemyBehaviour::DeclareFields(Platform::FieldList<EnemyBehaviour>& f) {
    f.Add("HatFilter", &EnemyBehaviour::HatFilter);
    f.Add("HatRenderer", &EnemyBehaviour::HatRenderer);
    f.Add("_selfShootingBehaviour", &EnemyBehaviour::_selfShootingBehaviour);
    f.Add("_selfRagdoll", &EnemyBehaviour::_selfRagdoll);
    f.Add("_selfAnimationBehaviour", &EnemyBehaviour::_selfAnimationBehaviour);
    f.Add("_hp", &EnemyBehaviour::_hp);
    f.Add("_coverTime", &EnemyBehaviour::_coverTime);
    f.Add("_shootTime", &EnemyBehaviour::_shootTime);
    f.Add("_peekPoint", &EnemyBehaviour::_peekPoint);
    f.Add("_useCover", &EnemyBehaviour::_useCover);
}

void EnemyBehaviour::ShootingPose(bool on) {
    if (auto* anim = _selfAnimationBehaviour.Get()) anim->ToggleShootingAnimation(on);
}

void EnemyBehaviour::Initialize(PlayerBehaviour* target) {
    _target = target;
    // Wherever the enemy stands now becomes its cover position. Without a peek point both
    // positions are the same, so it shoots from where it hides.
    _coverPos = GetTransform().Position();
    _peekPos = _peekPoint ? _peekPoint->Position() : _coverPos;
    // Full health is whatever _hp holds at activation, and the health bar measures against it.
    _maxHp = _hp;
    _activated = true;
    if (!_useCover) ShootingPose(true);
    StartRoutine(AttackRoutine());
}

Platform::Routine EnemyBehaviour::AttackRoutine() {
    float timer = 0.0f;
    Platform::Transform& self = GetTransform();
    while (_hp > 0) {
        if (_useCover) {
            Platform::DOMove(self, _coverPos, StepDuration);
            ShootingPose(false);
            co_yield Platform::WaitForSeconds(_coverTime);
            // Hits can land during any wait, so health is checked again after each one; otherwise
            // a dead enemy would be moved and posed while its ragdoll falls.
            if (_hp <= 0) co_return;
            Platform::DOMove(self, _peekPos, StepDuration);
            ShootingPose(true);
            co_yield Platform::WaitForSeconds(PeekSettle);
            if (_hp <= 0) co_return;
        }
        // Fire is called on every frame of the shooting window, and the timer counts this window
        // alone, not the time spent in cover.
        while (timer < _shootTime) {
            if (_hp <= 0) co_return;
            auto* gun = _selfShootingBehaviour.Get();
            auto* target = _target.Get();
            if (gun && target) gun->Fire(target);
            timer += Platform::Time::DeltaTime();
            co_yield Platform::NextFrame();
        }
        timer = 0.0f;
        // A non-positive shooting time without cover would spin without yielding.
        if (!_useCover && !(_shootTime > 0.0f)) co_yield Platform::NextFrame();
    }
}

void EnemyBehaviour::ApplyDamage(int32_t damage, const glm::vec3& forceDir) {
    // Subtracting in 64 bits avoids overflow, and the clamp stops at zero: 30 health minus 50
    // damage gives -20, stored as 0.
    const int64_t hp = static_cast<int64_t>(_hp) - damage;
    _hp = static_cast<int32_t>(std::clamp<int64_t>(hp, 0, std::numeric_limits<int32_t>::max()));
    if (auto* reaction = GetComponent<HitReactionBehaviour>()) reaction->React(forceDir, _hp > 0);
    if (_hp == 0) Die(forceDir);
}

void EnemyBehaviour::Die(const glm::vec3& force) {
    if (auto* ragdoll = _selfRagdoll.Get()) ragdoll->SwitchToRagdoll(force);
    Died.Raise(this);
    // The object is destroyed after a delay, which leaves the ragdoll time to fall and keeps the
    // pointer passed to Died valid for its listeners.
    Platform::Destroy(&GetGameObject(), DestroyDelay);
}

} // namespace Game::Scripts::Behaviours
