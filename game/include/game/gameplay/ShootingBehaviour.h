#pragma once
// A character's gun: turns toward its target and fires a bullet template at a fixed interval.
#include <cstdint>
#include <glm/glm.hpp>

#include "game/gameplay/IShootable.h"
#include "platform/content/Resources.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"

namespace Game::Scripts::Behaviours {

class ShootingBehaviour : public Platform::Component {
public:
    static void DeclareFields(Platform::FieldList<ShootingBehaviour>& f);

    // Each shot turns the flash this far about the barrel, so no two shots in a row look alike.
    static constexpr float MuzzleFlashTurn = 47.0f;

    // Aims at target and shoots when the interval has passed; nothing for a null target. target
    // must be a component (every IShootable is).
    void Fire(Interfaces::IShootable* target);
    // Shoots when the interval has passed, without aiming.
    void Fire();
    // Turns the character about the vertical axis toward the current target.
    void LookAtEnemy();
    // Turns the gun pivot (when there is one) about the vertical axis toward the current target.
    void RotateGun();
    // Turns the pivot by a screen drag (pixels this frame).
    void RotateGun(const glm::vec3& dir);
    void SpawnBullet();

    // The aimed-at target while it exists, else null.
    Interfaces::IShootable* CurrentTarget() const;
    float FireTimer() const { return _fireTimer; }
    float FireInterval() const { return _fireInterval; }
    int32_t Damage() const { return _damage; }
    bool MuzzleFlashShown() const { return _muzzleFlashLeft > 0.0f; }

protected:
    void Update() override;

private:
    float _fireInterval = 0.25f;
    int32_t _damage = 1;
    float _bulletSpeed = 100.0f;
    Platform::Ref<Platform::Transform> _bulletSpawnPoint;
    Platform::Ref<Platform::Transform> _gunPivot;
    Platform::TemplateRef _bulletPrefab;
    // Shown for a moment at the muzzle with each shot (may be absent); hidden otherwise.
    Platform::Ref<Platform::GameObject> _muzzleFlash;
    float _muzzleFlashTime = 0.05f; // seconds of game time

    // Held weakly: a target destroyed meanwhile reads as none.
    Platform::Ref<Platform::Component> _currentTargetComponent;
    Interfaces::IShootable* _currentTarget = nullptr;
    float _fireTimer = 0.0f;
    float _muzzleFlashLeft = 0.0f;
    int32_t _shots = 0;

    void ShowMuzzleFlash();
};

} // namespace Game::Scripts::Behaviours
