/*
 * Shows the player's currency and animates it: the number counts to a new amount, the coin bar
 * shakes when funds are short, and it slides between a left and a right place. Start shows the
 * stored amount and subscribes to the stat and the insufficient-funds event; OnDestroy undoes
 * both. _currentCoin is the amount a count starts from and catches up with PlayerData once the
 * count's time has passed.
 */
#include "game/ui/CurrencyElement.h"

#include "foundation/CoroutineController.h"
#include "game/flow/GameController.h"
#include "game/flow/PlayerData.h"
#include "game/flow/SoundCues.h"
#include "platform/core/FieldCodec.h"
#include "platform/motion/Tween.h"

namespace Game::Scripts::Views::Elements {

void CurrencyElement::DeclareFields(Platform::FieldList<CurrencyElement>& f) {
    f.Add("_currencyText", &CurrencyElement::_currencyText);
    f.Add("_coinContainer", &CurrencyElement::_coinContainer);
    f.Add("_tweenLeftParent", &CurrencyElement::_tweenLeftParent);
    f.Add("_tweenRightParent", &CurrencyElement::_tweenRightParent);
}

using KavroCoroutine::CoroutineController;
using Models::PlayerData;

void CurrencyElement::Start() {
    _currentCoin = PlayerData::Instance().CurrencyAmount();
    SetText(_currentCoin);
    _currencyStat = PlayerData::Stats()->Find("CurrencyAmount");
    // Without the stat the element keeps the amount read above and does not follow later changes.
    if (_currencyStat) _currencySubscription = _currencyStat->Changed.Subscribe([this] { UpdateCoin(); });
    Controllers::GameController::InsufficientFundOccured.Subscribe(this, &CurrencyElement::ShakeElement);
    _subscribed = true;
}

void CurrencyElement::OnDestroy() {
    // An element destroyed before Start ran has nothing to undo.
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
    // Shared by getter and setter, so the running value outlives this call; with _currentCoin at
    // 500 and a new amount of 620 it runs from 500 up to 620.
    auto counter = std::make_shared<int32_t>(_currentCoin);
    Platform::Tweens::To([counter] { return *counter; },
                         [this, counter](int32_t v) {
                             *counter = v;
                             SetText(v);
                             Sound::SoundCues::Played.Raise(Sound::SoundCue::CoinTick);
                         },
                         target, CountUpSeconds)
        .SetTarget(this);
    // The delayed call holds a reference and checks it, since the element may be destroyed before
    // the time is up.
    Platform::Ref<CurrencyElement> self = this;
    CoroutineController::DoAfterGivenTime(
        CountUpSeconds,
        [self] {
            if (auto* me = self.Get()) me->_currentCoin = PlayerData::Instance().CurrencyAmount();
        },
        {}, false, true);
}

void CurrencyElement::ShakeElement() {
    Platform::Transform* container = _coinContainer.Get();
    if (!container) return;
    // Ends earlier tweens on the container and levels it, so quick repeated failures do not stack
    // their tilts.
    Platform::Tweens::Kill(container, true);
    container->SetLocalRotation(glm::quat(1, 0, 0, 0));
    Platform::Ref<Platform::Transform> ref = container;
    // Each loop jumps to +5 degrees and turns to -5 in 0.1 s, so three loops take 0.3 s and end
    // tilted; OnComplete sets it straight.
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
    // The shift is relative to the current x, so a repeated call for the same side must not move
    // the bar again.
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
                    // 0.1 s after the slide the bar takes the parent's exact world position, which
                    // removes any difference left by the relative shift. If either object is gone,
                    // it stays where the slide ended.
                    auto* c = ref.Get();
                    auto* p = parent.Get();
                    if (c && p) c->SetPosition(p->Position());
                },
                {}, false, true);
        });
}

} // namespace Game::Scripts::Views::Elements
