#include "game/gameplay/ShootingBehaviour.h"

#include <algorithm>
#include <cmath>

#include "game/flow/SoundCues.h"
#include "game/gameplay/InstancePool.h"
#include "game/gameplay/ProjectileBehaviour.h"
#include "platform/core/EngineLog.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"

namespace Game::Scripts::Behaviours {

void ShootingBehaviour::DeclareFields(Platform::FieldList<ShootingBehaviour>& f) {
    f.Add("_fireInterval", &ShootingBehaviour::_fireInterval);
    f.Add("_damage", &ShootingBehaviour::_damage);
    f.Add("_bulletSpeed", &ShootingBehaviour::_bulletSpeed);
    f.Add("_bulletSpawnPoint", &ShootingBehaviour::_bulletSpawnPoint);
    f.Add("_gunPivot", &ShootingBehaviour::_gunPivot);
    f.Add("_bulletPrefab", &ShootingBehaviour::_bulletPrefab);
    f.Add("_muzzleFlash", &ShootingBehaviour::_muzzleFlash);
    f.Add("_muzzleFlashTime", &ShootingBehaviour::_muzzleFlashTime);
}

namespace {

// The pure yaw that looks from `from` toward `to`; false when `to` lies straight above or below.
bool YawToward(const glm::vec3& from, const glm::vec3& to, glm::quat& out) {
    const glm::vec3 d = to - from;
    if (d.x * d.x + d.z * d.z < 1e-12f) return false;
    out = Platform::QuaternionFromEuler({0.0f, glm::degrees(std::atan2(d.x, d.z)), 0.0f});
    return true;
}

} // namespace

void ShootingBehaviour::Update() {
    const float dt = Platform::Time::DeltaTime();
    _fireTimer += dt;
    if (_muzzleFlashLeft > 0.0f) {
        _muzzleFlashLeft -= dt;
        if (_muzzleFlashLeft <= 0.0f) {
            _muzzleFlashLeft = 0.0f;
            if (auto* flash = _muzzleFlash.Get()) flash->SetActive(false);
        }
    }
}

void ShootingBehaviour::ShowMuzzleFlash() {
    Platform::GameObject* flash = _muzzleFlash.Get();
    if (!flash) return;
    ++_shots;
    flash->GetTransform().SetLocalEulerAngles({0.0f, 0.0f, std::fmod(MuzzleFlashTurn * static_cast<float>(_shots), 360.0f)});
    flash->SetActive(true);
    // It stays up for the frame of the shot at least, however short the flash.
    _muzzleFlashLeft = std::max(_muzzleFlashTime, 1e-4f);
}

Interfaces::IShootable* ShootingBehaviour::CurrentTarget() const {
    return _currentTargetComponent ? _currentTarget : nullptr;
}

void ShootingBehaviour::Fire(Interfaces::IShootable* target) {
    if (!target) return;
    // A gun keeps firing at one target: the cast is needed only when it changes (or is gone).
    Platform::Component* component = target == _currentTarget ? _currentTargetComponent.Get() : nullptr;
    if (!component) component = dynamic_cast<Platform::Component*>(target);
    if (!component) {
        Platform::EngineLog::Error("ShootingBehaviour on '" + GetGameObject().Name() +
                                   "': the target is not a component; not firing.");
        return;
    }
    _currentTargetComponent = component;
    _currentTarget = target;
    LookAtEnemy();
    RotateGun();
    Fire();
}

void ShootingBehaviour::Fire() {
    // Reset to 0, not reduced by the interval: a steady trigger fires every interval rounded up to
    // whole frames.
    if (_fireTimer >= _fireInterval) {
        _fireTimer = 0.0f;
        SpawnBullet();
    }
}

void ShootingBehaviour::LookAtEnemy() {
    Interfaces::IShootable* target = CurrentTarget();
    if (!target) return;
    Platform::Transform& self = GetTransform();
    glm::quat yaw;
    if (YawToward(self.Position(), target->GetTransform().Position(), yaw)) self.SetRotation(yaw);
}

void ShootingBehaviour::RotateGun() {
    Interfaces::IShootable* target = CurrentTarget();
    Platform::Transform* pivot = _gunPivot.Get();
    if (!target || !pivot) return;
    glm::quat yaw;
    if (YawToward(pivot->Position(), target->GetTransform().Position(), yaw)) pivot->SetRotation(yaw);
}

void ShootingBehaviour::RotateGun(const glm::vec3& dir) {
    Platform::Transform* pivot = _gunPivot.Get();
    if (!pivot) return;
    const glm::vec3 v = dir * Platform::Time::DeltaTime();
    // A drag to the right turns the gun left (negative yaw), a drag upward tips it up.
    pivot->SetLocalEulerAngles(pivot->LocalEulerAngles() + glm::vec3(v.y, -v.x, 0.0f));
}

void ShootingBehaviour::SpawnBullet() {
    Platform::Transform* spawn = _bulletSpawnPoint.Get();
    if (!spawn) {
        Platform::EngineLog::Error("ShootingBehaviour on '" + GetGameObject().Name() + "': no bullet spawn point.");
        return;
    }
    if (_bulletPrefab.Empty()) {
        Platform::EngineLog::Error("ShootingBehaviour on '" + GetGameObject().Name() + "': no bullet template.");
        return;
    }
    const glm::vec3 start = spawn->Position();
    glm::vec3 direction;
    if (Interfaces::IShootable* target = CurrentTarget()) {
        // Not normalised: a farther target gets a harder push.
        direction = target->GetTransform().Position() + glm::vec3(0.0f, 0.5f, 0.0f) - start;
    } else if (Platform::Transform* pivot = _gunPivot.Get()) {
        direction = pivot->Forward();
    } else {
        direction = GetTransform().Forward();
    }

    ProjectileBehaviour* bullet = InstancePool::Spawn<ProjectileBehaviour>(_bulletPrefab);
    if (!bullet) return; // the loader logged why
    bullet->GetTransform().SetPositionAndRotation(start, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    bullet->Initialize(direction * _bulletSpeed, _damage);
    ShowMuzzleFlash();
    Sound::SoundCues::Played.Raise(Sound::SoundCue::Gunshot);
}

} // namespace Game::Scripts::Behaviours
