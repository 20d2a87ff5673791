#pragma once
// An enemy on a platform: idle until its platform is landed on, then it hides in cover, peeks
// out, shoots at the player for a while and hides again, until its hit points run out.
#include <algorithm>
#include <cstdint>

#include <glm/glm.hpp>

#include "game/gameplay/CharacterAnimationBehaviour.h"
#include "game/gameplay/IShootable.h"
#include "game/gameplay/RagdollBehaviour.h"
#include "game/gameplay/ShootingBehaviour.h"
#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Fields.h"
#include "platform/graphics/MeshRenderer.h"

namespace Game::Scripts::Behaviours {

class PlayerBehaviour;

class EnemyBehaviour : public Platform::Component, public Interfaces::IShootable {
public:
    Platform::Event<EnemyBehaviour*> Died;

    Platform::Ref<Platform::MeshFilter> HatFilter;
    Platform::Ref<Platform::MeshRenderer> HatRenderer;
    Platform::Ref<ShootingBehaviour> _selfShootingBehaviour;
    Platform::Ref<RagdollBehaviour> _selfRagdoll;
    Platform::Ref<CharacterAnimationBehaviour> _selfAnimationBehaviour;
    int32_t _hp = 3;
    float _coverTime = 1.0f;
    float _shootTime = 2.0f;
    Platform::Ref<Platform::Transform> _peekPoint;
    bool _useCover = true;

    static void DeclareFields(Platform::FieldList<EnemyBehaviour>& f);

    // The steps into and out of cover run while the routine waits; they are not waited for.
    static constexpr float StepDuration = 0.5f;
    static constexpr float PeekSettle = 0.5f; // after starting to step out, before shooting
    static constexpr float DestroyDelay = 3.0f;

    void Initialize(PlayerBehaviour* target);
    Platform::Transform& GetTransform() const override { return Component::GetTransform(); }
    void ApplyDamage(int32_t damage, const glm::vec3& forceDir) override;
    void Die(const glm::vec3& force);

    int32_t Hp() const { return _hp; }
    // The hit points it was activated with (its current ones before that).
    int32_t MaxHp() const { return std::max(_maxHp, _hp); }
    bool IsActivated() const { return _activated; }
    // Where it takes cover and where it steps out to shoot (captured at activation).
    const glm::vec3& CoverPosition() const { return _coverPos; }
    const glm::vec3& PeekPosition() const { return _peekPos; }

private:
    Platform::Routine AttackRoutine();
    void ShootingPose(bool on);

    Platform::Ref<PlayerBehaviour> _target;
    glm::vec3 _coverPos{0.0f};
    glm::vec3 _peekPos{0.0f};
    int32_t _maxHp = 0;
    bool _activated = false;
};

} // namespace Game::Scripts::Behaviours
