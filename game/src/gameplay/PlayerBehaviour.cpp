/*
 * Turns pointer presses into the player's shooting and keeps the player's health. After
 * SubscribeInput, a press opens the hatch and starts the draw delay, holding it fires once
 * _canShoot is true, and letting go takes cover again. In Tap mode the gun gets the front enemy of
 * _targetEnemies, and the next one takes over when it dies; in Drag mode pointer moves turn the
 * gun instead. ApplyDamage lowers the health and, at zero, ends the input and raises Died.
 */
#include "game/gameplay/PlayerBehaviour.h"

#include <algorithm>
#include <limits>

#include "game/gameplay/CarBehaviour.h"
#include "game/gameplay/EnemyBehaviour.h"
#include "game/gameplay/InputController.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/core/LiveList.h"
#include "platform/core/Transform.h"
#include "platform/graphics/Camera.h"
#include "platform/motion/Tween.h"

namespace Game::Scripts::Behaviours {

using Controllers::InputController;

void PlayerBehaviour::DeclareFields(Platform::FieldList<PlayerBehaviour>& f) {
    f.Add("_inputType", &PlayerBehaviour::_inputType);
    f.Add("_follower", &PlayerBehaviour::_follower);
    f.Add("_selfShootingBehaviour", &PlayerBehaviour::_selfShootingBehaviour);
    f.Add("_selfAnimationBehaviour", &PlayerBehaviour::_selfAnimationBehaviour);
    f.Add("_hp", &PlayerBehaviour::_hp);
}

// The starting health becomes the maximum unless _maxHp is already higher.
void PlayerBehaviour::Start() { _maxHp = std::max(_maxHp, _hp); }

void PlayerBehaviour::Awake() {
    _playerCar = GetGameObject().GetComponentInParent<CarBehaviour>();
    if (auto* cam = Platform::Camera::Main()) _cameraPost = cam->GetGameObject().GetComponent<Platform::Vignette>();
}

// The input events are static and outlive this object, so a handler left behind would be called on
// a destroyed player.
void PlayerBehaviour::OnDestroy() { UnsubscribeInput(); }

// The HUD finds the player of the level being played here.
void PlayerBehaviour::OnEnable() { Platform::LiveList<PlayerBehaviour>::JoinOnce(this); }
void PlayerBehaviour::OnDisable() { Platform::LiveList<PlayerBehaviour>::Leave(this); }

void PlayerBehaviour::Update() {
    // Only the position is copied; the follower's rotation belongs to ChooseEnemy and
    // RotateFollower.
    if (auto* follower = _follower.Get()) follower->SetPosition(GetTransform().Position());
}

EnemyBehaviour* PlayerBehaviour::TargetEnemy() const { return _targetEnemy.Get(); }

void PlayerBehaviour::SubscribeInput() {
    UnsubscribeInput(); // never twice
    _inputSubscribed = true;
    // Cleared so that a finger already held down is taken as a new press by OnPressContinues.
    _pressSeen = false;
    InputController::PressOccured.Subscribe(this, &PlayerBehaviour::OnPressOccured);
    InputController::PressContinues.Subscribe(this, &PlayerBehaviour::OnPressContinues);
    InputController::PressCancelled.Subscribe(this, &PlayerBehaviour::OnPressCanceled);
    if (_inputType == ShootingInputType::Drag) InputController::MoveOccured.Subscribe(this, &PlayerBehaviour::OnMoveOccured);
}

// Also runs before the first subscription, so removing a handler that was not added has to be
// harmless. The move handler is removed whatever the input type, which covers a type changed since
// subscribing.
void PlayerBehaviour::UnsubscribeInput() {
    _inputSubscribed = false;
    InputController::PressOccured.Unsubscribe(this, &PlayerBehaviour::OnPressOccured);
    InputController::PressContinues.Unsubscribe(this, &PlayerBehaviour::OnPressContinues);
    InputController::PressCancelled.Unsubscribe(this, &PlayerBehaviour::OnPressCanceled);
    InputController::MoveOccured.Unsubscribe(this, &PlayerBehaviour::OnMoveOccured);
}

void PlayerBehaviour::ShootingPose(bool on) {
    if (auto* anim = _selfAnimationBehaviour.Get()) anim->ToggleShootingAnimation(on);
}

void PlayerBehaviour::Hatch(bool open) {
    if (auto* car = _playerCar.Get()) car->ToggleHatch(open);
}

// Switching on stores the list and listens for presses; the gun is drawn only when one comes.
// Switching off ignores the list argument and keeps the old list.
void PlayerBehaviour::ToggleShootingState(bool shoot, std::shared_ptr<Managers::EnemyList> targetEnemies) {
    if (shoot) {
        _targetEnemies = std::move(targetEnemies);
        SubscribeInput();
        return;
    }
    ShootingPose(false);
    Hatch(false);
    _canShoot = false;
    UnsubscribeInput();
}

// Holds fire while the gun is being drawn; OnPressContinues shoots only once _canShoot is true
// again.
Platform::Routine PlayerBehaviour::WaitBeforeShoot() {
    _canShoot = false;
    co_yield Platform::WaitForSeconds(DrawDelay);
    _canShoot = true;
}

void PlayerBehaviour::OnPressOccured(glm::vec3) {
    _pressSeen = true;
    Firing.Raise();
    if (_inputType == ShootingInputType::Tap) {
        ChooseEnemy();
        // With nobody to aim at, Firing has been raised but the hatch stays as it is and no draw
        // begins.
        if (!_targetEnemy) return;
    }
    // An earlier wait left running would set _canShoot before the new press had served its full
    // delay.
    if (_waitBeforeShoot != 0) StopRoutine(_waitBeforeShoot);
    _waitBeforeShoot = StartRoutine(WaitBeforeShoot());
    ShootingPose(true);
    Hatch(true);
}

void PlayerBehaviour::OnPressContinues(glm::vec3 position) {
    // A finger already down when the player started listening (held through the landing)
    // counts as a press beginning now: it draws the gun and then shoots like any press.
    if (!_pressSeen) OnPressOccured(position);
    if (!_canShoot) return;
    auto* gun = _selfShootingBehaviour.Get();
    if (!gun) return;
    if (_inputType == ShootingInputType::Tap) {
        if (auto* enemy = _targetEnemy.Get()) gun->Fire(enemy);
    } else {
        gun->Fire();
    }
}

void PlayerBehaviour::OnMoveOccured(glm::vec3 displacement) {
    if (auto* gun = _selfShootingBehaviour.Get()) gun->RotateGun(displacement);
}

void PlayerBehaviour::OnPressCanceled(glm::vec3) {
    // A release also counts as a press seen, so OnPressContinues does not start one by itself
    // afterwards.
    _pressSeen = true;
    Covered.Raise();
    ShootingPose(false);
    Hatch(false);
    _canShoot = false;
}

// Takes the first living enemy in list order, not the nearest, and turns the follower towards it.
// _targetEnemy stays null when there is no list or nobody is left in it.
void PlayerBehaviour::ChooseEnemy() {
    _targetEnemy = nullptr;
    if (!_targetEnemies) return;
    // Enemies destroyed meanwhile drop out of the list.
    std::erase_if(*_targetEnemies, [](const auto& r) { return !r; });
    if (_targetEnemies->empty()) return;
    // Empty references were erased above, so the front entry holds an enemy.
    EnemyBehaviour* enemy = _targetEnemies->front().Get();
    _targetEnemy = enemy;
    // Repeated taps choose the same enemy again; removing the handler first keeps it subscribed
    // once.
    enemy->Died.Unsubscribe(this, &PlayerBehaviour::OnTargetDied);
    enemy->Died.Subscribe(this, &PlayerBehaviour::OnTargetDied);
    if (auto* follower = _follower.Get()) follower->LookAt(enemy->GetTransform().Position());
}

void PlayerBehaviour::OnTargetDied(EnemyBehaviour* enemy) {
    if (!enemy) return;
    enemy->Died.Unsubscribe(this, &PlayerBehaviour::OnTargetDied);
    // The dead enemy may still be a valid reference, so it is erased by identity; otherwise
    // ChooseEnemy could pick it again. A held press then goes on firing at the next enemy.
    if (_targetEnemies) std::erase_if(*_targetEnemies, [enemy](const auto& r) { return r.Get() == enemy; });
    ChooseEnemy();
}

void PlayerBehaviour::RotateFollower(const glm::quat& rotation) {
    if (auto* follower = _follower.Get()) follower->SetRotation(rotation);
}

void PlayerBehaviour::ApplyDamage(int32_t damage, const glm::vec3&) {
    const bool wasAlive = _hp > 0;
    // Worked out in 64 bits so that extreme values cannot overflow before the clamp: health 30
    // with damage 50 gives -20, stored as 0.
    const int64_t hp = static_cast<int64_t>(_hp) - damage;
    _hp = static_cast<int32_t>(std::clamp<int64_t>(hp, 0, std::numeric_limits<int32_t>::max()));
    // The enemies go on shooting a dead player; the damage flash ends with the player's life,
    // so it does not pulse behind the defeat panel.
    if (wasAlive) VignetteFeedback(_cameraPost.Get());
    if (wasAlive && damage > 0) Damaged.Raise(damage);
    // Each hit at zero health comes through here, so Died can be raised more than once and its
    // handlers must accept that.
    if (_hp == 0) Die();
}

void PlayerBehaviour::Die() {
    UnsubscribeInput();
    Died.Raise();
}

void PlayerBehaviour::VignetteFeedback(Platform::Vignette* volume) {
    // _vignette stays set through the flash and the pause after it, so hits in that time do not
    // restart the effect.
    if (_vignette || !volume) return;
    volume->active = true;
    _vignette = true;
    // The callbacks hold references instead of raw pointers, because the sequence may still run
    // when the vignette or the player is gone.
    Platform::Ref<Platform::Vignette> v = volume;
    Platform::Ref<PlayerBehaviour> self = this;
    auto amount = [v] { return v ? v->intensity : 0.0f; };
    auto setAmount = [v](float x) {
        if (auto* p = v.Get()) p->intensity = x;
    };
    // Fades up to FlashAmount and down again, FlashHalf each way, then switches the vignette off.
    // The third tween goes from 0 to 0 and only spends FlashPause before the next flash is
    // allowed.
    Platform::Tweens::Sequence()
        .Append(Platform::Tweens::To(amount, setAmount, FlashAmount, FlashHalf))
        .Append(Platform::Tweens::To(amount, setAmount, 0.0f, FlashHalf))
        .AppendCallback([v] {
            if (auto* p = v.Get()) p->active = false;
        })
        .Append(Platform::Tweens::To(amount, setAmount, 0.0f, FlashPause))
        .AppendCallback([self] {
            if (auto* p = self.Get()) p->_vignette = false;
        })
        .SetTarget(this);
}

} // namespace Game::Scripts::Behaviours
