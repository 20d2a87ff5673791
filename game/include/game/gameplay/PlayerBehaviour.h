#pragma once
// The player character riding in the car: on a platform it pops up through the roof hatch to
// shoot while the finger is held and ducks back into cover when it is released. Enemy bullets
// hurt it and flash the camera's vignette; at zero hit points it dies.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "game/gameplay/CharacterAnimationBehaviour.h"
#include "game/gameplay/EnemyManager.h"
#include "game/gameplay/IShootable.h"
#include "game/gameplay/ShootingBehaviour.h"
#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Fields.h"
#include "platform/graphics/Vignette.h"

namespace Game::Scripts::Behaviours {

class CarBehaviour;
class EnemyBehaviour;

class PlayerBehaviour : public Platform::Component, public Interfaces::IShootable {
public:
    enum class ShootingInputType : int32_t { Tap = 0, Drag = 1 };

    Platform::Event<> Died;
    Platform::Event<> Firing;
    Platform::Event<> Covered;
    // A hit while alive, with the damage taken (the feedback of being shot listens to it).
    Platform::Event<int32_t> Damaged;

    ShootingInputType _inputType = ShootingInputType::Tap;
    Platform::Ref<Platform::Transform> _follower;
    Platform::Ref<ShootingBehaviour> _selfShootingBehaviour;
    Platform::Ref<CharacterAnimationBehaviour> _selfAnimationBehaviour;
    int32_t _hp = 100;

    // The enemy manager's active list of the current platform (shared), or none.
    std::shared_ptr<Managers::EnemyList> _targetEnemies;

    static void DeclareFields(Platform::FieldList<PlayerBehaviour>& f);

    static constexpr float DrawDelay = 0.3f;
    static constexpr float FlashAmount = 0.2f;
    static constexpr float FlashHalf = 0.25f;
    static constexpr float FlashPause = 1.0f;

    Platform::Transform& GetTransform() const override { return Component::GetTransform(); }
    void ApplyDamage(int32_t damage, const glm::vec3& forceDir) override;

    void SubscribeInput();
    void UnsubscribeInput();
    void ToggleShootingState(bool shoot, std::shared_ptr<Managers::EnemyList> targetEnemies);
    void ChooseEnemy();
    void OnTargetDied(EnemyBehaviour* enemy);
    void RotateFollower(const glm::quat& rotation);
    void Die();
    void VignetteFeedback(Platform::Vignette* volume);

    void OnPressOccured(glm::vec3 position);
    void OnPressContinues(glm::vec3 position);
    void OnMoveOccured(glm::vec3 displacement);
    void OnPressCanceled(glm::vec3 position);

    int32_t Hp() const { return _hp; }
    // The hit points the player started the level with (its current ones before its first frame).
    int32_t MaxHp() const { return std::max(_maxHp, _hp); }
    bool CanShoot() const { return _canShoot; }
    bool InputSubscribed() const { return _inputSubscribed; }
    EnemyBehaviour* TargetEnemy() const;
    bool IsFlashing() const { return _vignette; }

protected:
    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void OnDestroy() override;

private:
    Platform::Routine WaitBeforeShoot();
    void ShootingPose(bool on);
    void Hatch(bool open);

    Platform::Ref<EnemyBehaviour> _targetEnemy;
    Platform::Ref<CarBehaviour> _playerCar;
    Platform::RoutineId _waitBeforeShoot = 0;
    int32_t _maxHp = 0;
    bool _canShoot = false;
    bool _vignette = false;
    bool _inputSubscribed = false;
    bool _pressSeen = false; // a press began or ended since the input was subscribed
    Platform::Ref<Platform::Vignette> _cameraPost;
};

constexpr std::array<Platform::EnumName<PlayerBehaviour::ShootingInputType>, 2> EnumNames(PlayerBehaviour::ShootingInputType) {
    return {{{PlayerBehaviour::ShootingInputType::Tap, "Tap"}, {PlayerBehaviour::ShootingInputType::Drag, "Drag"}}};
}

} // namespace Game::Scripts::Behaviours
