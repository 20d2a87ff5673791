/*
 * Drives four pieces of interface motion. The coin counter counts to a changed balance, shakes on
 * missing funds and slides between two sides. The flying coins scatter one after another, then fly
 * to a target, each step started by the completion of the one before, and call one hook at the
 * first coin's landing and one at the last's. The praise word grows, waits and shrinks. The drift
 * meter follows a status event for visibility and a tap event for its fill. Completion and timer
 * callbacks hold a Ref and check it, because the element may be gone when they run.
 */
#include "foundation/CoroutineController.h"
#include "game/flow/GameController.h"
#include "game/flow/PlayerData.h"
#include "game/gameplay/CarDriftBehaviour.h"
#include "game/ui/CurrencyElement.h"
#include "game/ui/MovingCoinAnimator.h"
#include "game/ui/SuccessWordsElement.h"
#include "game/ui/TapMeterElement.h"
#include "platform/core/GameObject.h"
#include "platform/core/Random.h"
#include "platform/motion/Tween.h"

namespace Game::Scripts::Views::Elements {

using KavroCoroutine::CoroutineController;
using Models::PlayerData;

// ---- coin counter ----

void CurrencyElement::Start() {
    // Shown without a count-up: the first value is the starting point for later ones.
    _currentCoin = PlayerData::Instance().CurrencyAmount();
    SetText(_currentCoin);
    _currencyStat = PlayerData::Stats()->Find("CurrencyAmount");
    if (_currencyStat) _currencySubscription = _currencyStat->Changed.Subscribe([this] { UpdateCoin(); });
    Controllers::GameController::InsufficientFundOccured.Subscribe(this, &CurrencyElement::ShakeElement);
    _subscribed = true;
}

void CurrencyElement::OnDestroy() {
    if (!_subscribed) return;
    if (_currencyStat) _currencyStat->Changed.Unsubscribe(_currencySubscription);
    _currencyStat.reset();
    Controllers::GameController::InsufficientFundOccured.Unsubscribe(this, &CurrencyElement::ShakeElement);
    _subscribed = false;
}

void CurrencyElement::SetText(int32_t amount) {
    if (auto* text = _currencyText.Get()) text->text = std::to_string(amount);
}

void CurrencyElement::UpdateCoin() {
    const int32_t target = PlayerData::Instance().CurrencyAmount();
    // Lives in a shared pointer because the tween outlasts this function. With 100 shown and a
    // balance of 130 the label counts from 100 to 130.
    auto counter = std::make_shared<int32_t>(_currentCoin);
    Platform::Tweens::To([counter] { return *counter; },
                         [this, counter](int32_t v) {
                             *counter = v;
                             SetText(v);
                         },
                         target, CountUpSeconds)
        .SetTarget(this);
    Platform::Ref<CurrencyElement> self = this;
    CoroutineController::DoAfterGivenTime(
        CountUpSeconds,
        [self] {
            // The next count starts from here, so the balance is taken fresh and not from target.
            if (auto* me = self.Get()) me->_currentCoin = PlayerData::Instance().CurrencyAmount();
        },
        {}, false, true);
}

void CurrencyElement::ShakeElement() {
    Platform::Transform* container = _coinContainer.Get();
    if (!container) return;
    Platform::Tweens::Kill(container, true);
    // A shake cut short leaves a tilt, which the new one must not build on.
    container->SetLocalRotation(glm::quat(1, 0, 0, 0));
    Platform::Ref<Platform::Transform> ref = container;
    // Three sweeps of 0.1 s from +5 to -5 degrees; the last leaves the container at -5, which
    // completion corrects.
    Platform::DOLocalRotate(*container, {0, 0, -5}, 0.1f)
        .From(glm::vec3(0, 0, 5))
        .SetLoops(3, Platform::LoopType::Restart)
        .OnComplete([ref] {
            if (auto* c = ref.Get()) c->SetLocalRotation(glm::quat(1, 0, 0, 0));
        });
}

void CurrencyElement::TweenLeftCoinView() { Place(CoinBarPos::CoinBarLeft); }

void CurrencyElement::TweenRightCoinView() { Place(CoinBarPos::CoinBarRight); }

void CurrencyElement::Place(CoinBarPos pos) {
    // Needed because x below is computed from the current position: a repeat would add the shift
    // again.
    if (_coinBarPos == pos) return;
    _coinBarPos = pos;
    Platform::Transform* container = _coinContainer.Get();
    if (!container) return;
    const bool left = pos == CoinBarPos::CoinBarLeft;
    const float x = container->LocalPosition().x + (left ? -PlacementShift : PlacementShift);
    Platform::Ref<Platform::Transform> ref = container;
    Platform::Ref<Platform::Transform> parent = left ? _tweenLeftParent : _tweenRightParent;
    Platform::DOLocalMoveX(*container, x, 0.75f)
        .SetSnapping()
        .SetEase(left ? Platform::Ease::OutBack : Platform::Ease::InBack)
        .OnComplete([ref, parent] {
            CoroutineController::DoAfterGivenTime(
                0.1f,
                [ref, parent] {
                    auto* c = ref.Get();
                    auto* p = parent.Get();
                    // Replaces the shifted position with the parent's; without a parent the
                    // container stays where the slide ended.
                    if (c && p) c->SetPosition(p->Position());
                },
                {}, false, true);
        });
}

// ---- flying coins ----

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
    // Coins from an earlier flight still sit at the target, so all go back to the origin at full
    // size first.
    for (auto& coin : _coins) {
        if (auto* c = coin.Get()) {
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
        // Starts are 0.05 s apart: coin 0 waits 0.05 s, coin 9 waits 0.5 s.
        delay += 0.05f;
        Platform::GameObject* coin = _coins[i].Get();
        if (!coin) {
            // A lost coin still counts as landed at its time, so the hooks are never skipped.
            Platform::Ref<MovingCoinAnimator> self = this;
            // 1.7 s is the full trip of a real coin: 0.5 s scatter, 0.2 s pause and 1.0 s flight.
            // Coin 9 thus counts as landed at 0.5 + 1.7 = 2.2 s.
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
    // Without a target the coin flies to where it already is, so it still takes its time and
    // reports its landing.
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
    // With a single coin both hooks run on the same landing, the first-coin hook before this one.
    if (index + 1 == _coins.size() && _lastCoinCollected) {
        auto last = _lastCoinCollected;
        last();
    }
}

// ---- praise word ----

void SuccessWordsElement::Start() {
    if (auto* word = _successWord.Get()) word->GetGameObject().SetActive(false);
}

void SuccessWordsElement::ShootRandomWord(std::function<void()> onStartAction, std::function<void()> onCompleteAction) {
    Platform::UI::Text* word = _successWord.Get();
    // Neither action is called in this case.
    if (!word) return;
    if (!_successWords.empty()) {
        // Relies on the upper bound of Range being exclusive, since size() itself is no valid
        // index.
        word->text = _successWords[static_cast<size_t>(Platform::Random::Range(0, static_cast<int32_t>(_successWords.size())))];
    }
    Platform::Transform& t = word->GetTransform();
    t.SetLocalScale({0, 0, 0});
    word->GetGameObject().SetActive(true);
    // An earlier word may still be growing or waiting to shrink, and its tweens would fight over
    // the same scale.
    _successWordTween.Kill();
    Platform::Tweens::Kill(&word->GetGameObject());
    Platform::Tweens::Kill(&t);
    Platform::Ref<Platform::UI::Text> ref = word;
    // Grows in 0.5 s, holds for 1 s and shrinks in 0.5 s, so a word takes 2 s in all.
    Platform::DOScale(t, glm::vec3(1), 0.5f)
        .SetEase(Platform::Ease::OutBack)
        .OnStart([onStartAction] {
            if (onStartAction) onStartAction();
        })
        .OnComplete([self = Platform::Ref<SuccessWordsElement>(this), ref, onCompleteAction] {
            auto* me = self.Get();
            auto* w = ref.Get();
            if (!me || !w) return;
            // Kept in a member so that a new word can cancel this shrink during its 1 s wait.
            me->_successWordTween = Platform::DOScale(w->GetTransform(), glm::vec3(0), 0.5f)
                                    .SetEase(Platform::Ease::InBack)
                                    .SetDelay(1.0f)
                                    .OnComplete([ref, onCompleteAction] {
                                        // Runs while the word object is still active, though
                                        // scaled to zero.
                                        if (onCompleteAction) onCompleteAction();
                                        if (auto* w2 = ref.Get()) w2->GetGameObject().SetActive(false);
                                    });
        });
}

// ---- drift meter ----

void TapMeterElement::Awake() {
    _selfImage = GetComponent<Platform::UI::Image>();
    Status.Subscribe(this, &TapMeterElement::OnStatus);
    _statusSubscribed = true;
}

void TapMeterElement::OnDestroy() {
    if (_statusSubscribed) Status.Unsubscribe(this, &TapMeterElement::OnStatus);
    _statusSubscribed = false;
}

void TapMeterElement::OnEnable() {
    // Fill updates are taken only while enabled; the status subscription lasts from Awake to
    // OnDestroy.
    Behaviours::CarDriftBehaviour::TapAmountChanged.Subscribe(this, &TapMeterElement::OnTapAmountChanged);
}

void TapMeterElement::OnDisable() {
    Behaviours::CarDriftBehaviour::TapAmountChanged.Unsubscribe(this, &TapMeterElement::OnTapAmountChanged);
}

void TapMeterElement::OnStatus(bool show) {
    // Switches the images and not the object, so this element stays enabled and keeps receiving
    // tap amounts while hidden.
    if (auto* image = _selfImage.Get()) image->SetEnabled(show);
    if (auto* bar = _meterBar.Get()) bar->SetEnabled(show);
}

void TapMeterElement::OnTapAmountChanged(float amount) {
    if (auto* bar = _meterBar.Get()) bar->SetFillAmount(amount);
}

} // namespace Game::Scripts::Views::Elements
