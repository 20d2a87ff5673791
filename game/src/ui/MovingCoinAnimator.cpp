/*
 * Scatters a set of coins around a centre and then flies them, one shortly after another, to a
 * target point. Move starts a scatter tween for each coin, its completion calls FlyToTarget, and
 * the completion of that flight calls Arrived, which hides the coin and runs the hooks. The
 * callbacks carry the coin's index and a Ref to the animator, so they do nothing once it is gone.
 * The hooks depend on the first and last index, so an empty list runs neither.
 */
#include "game/ui/MovingCoinAnimator.h"

#include "foundation/CoroutineController.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/core/Random.h"
#include "platform/motion/Tween.h"

namespace Game::Scripts::Views::Elements {

void MovingCoinAnimator::DeclareFields(Platform::FieldList<MovingCoinAnimator>& f) {
    f.Add("_coins", &MovingCoinAnimator::_coins);
    f.Add("_targetPosition", &MovingCoinAnimator::_targetPosition);
}

using KavroCoroutine::CoroutineController;

void MovingCoinAnimator::Start() {
    for (auto& coin : _coins) {
        if (auto* c = coin.Get()) c->SetActive(false);
    }
}

void MovingCoinAnimator::SetTargetPosition(Platform::GameObject* target) {
    auto* t = _targetPosition.Get();
    if (t && target) t->SetPosition(target->GetTransform().Position());
}

void MovingCoinAnimator::Move(std::function<void()> onFirstCoinCollected, std::function<void()> onLastCoinCollected) {
    for (auto& coin : _coins) {
        if (auto* c = coin.Get()) {
            // Arrived leaves a coin where its flight ended, so a further Move has to bring it back
            // to the local origin first.
            c->GetTransform().SetLocalPosition({0, 0, 0});
            c->GetTransform().SetLocalScale({1, 1, 1});
        }
    }
    _firstCoinCollected = std::move(onFirstCoinCollected);
    _lastCoinCollected = std::move(onLastCoinCollected);
    float delay = 0.0f;
    for (size_t i = 0; i < _coins.size(); ++i) {
        const float x = static_cast<float>(Platform::Random::Range(-150, 150));
        const float y = static_cast<float>(Platform::Random::Range(-150, 150));
        // The delays add up: the coin at index 0 starts after 0.05 s, the one at index 9 after 0.5
        // s.
        delay += 0.05f;
        Platform::GameObject* coin = _coins[i].Get();
        if (!coin) {
            // A lost coin still counts as landed at its time, so the hooks are never skipped.
            Platform::Ref<MovingCoinAnimator> self = this;
            // 1.7 s is the time a live coin needs after its delay: 0.5 s scatter, 0.2 s pause and
            // 1.0 s flight. Change it together with those.
            CoroutineController::DoAfterGivenTime(
                delay + 1.7f,
                [self, i] {
                    if (auto* me = self.Get()) me->Arrived(i);
                },
                {}, false, false);
            continue;
        }
        coin->SetActive(true);
        Platform::Ref<MovingCoinAnimator> self = this;
        Platform::DOLocalMove(coin->GetTransform(), {x, y, 0}, 0.5f).SetDelay(delay).OnComplete([self, i] {
            if (auto* me = self.Get()) me->FlyToTarget(i);
        });
    }
}

void MovingCoinAnimator::FlyToTarget(size_t index) {
    duration = 1.0f;
    Platform::GameObject* coin = index < _coins.size() ? _coins[index].Get() : nullptr;
    if (!coin) return;
    const Platform::Transform* target = _targetPosition.Get();
    // Without a target the coin tweens to where it already is, so Arrived still follows after the
    // usual time.
    const glm::vec3 to = target ? target->Position() : coin->GetTransform().Position();
    Platform::Ref<MovingCoinAnimator> self = this;
    Platform::DOMove(coin->GetTransform(), to, duration).SetEase(Platform::Ease::InSine).SetDelay(0.2f).OnComplete([self, index] {
        if (auto* me = self.Get()) me->Arrived(index);
    });
}

void MovingCoinAnimator::Arrived(size_t index) {
    if (index < _coins.size()) {
        if (auto* coin = _coins[index].Get()) {
            coin->SetActive(false);
            Platform::DOKill(coin->GetTransform());
        }
    }
    // Copies: a hook may start the next flight and replace them.
    if (index == 0 && _firstCoinCollected) {
        auto first = _firstCoinCollected;
        first();
    }
    // With a single coin, index 0 is also the last one, and both hooks run from the same call.
    if (index + 1 == _coins.size() && _lastCoinCollected) {
        auto last = _lastCoinCollected;
        last();
    }
}

} // namespace Game::Scripts::Views::Elements
