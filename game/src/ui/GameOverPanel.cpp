/*
 * Shows the result of a level and pays its score when the player taps claim or retry. Open fills
 * the texts and picks the victory or defeat container from the parameters. A tap counts the shown
 * score down to zero and starts the payout at the same time, either through the flying coins or
 * directly. One second after the payout sequence finishes, the next-level or retry event is
 * raised, followed by the caller's OnCompleted.
 */
#include "game/ui/GameOverPanel.h"

#include <string>

#include "foundation/CoroutineController.h"
#include "game/flow/PlayerData.h"
#include "game/ui/KiloFormatter.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/Random.h"
#include "platform/motion/Tween.h"
#include "stats/PlayerStats.h"

namespace Game::Scripts::Views::Panels {

using Models::PlayerData;
using Utils::KiloFormatter;

GameOverPanelParams::GameOverPanelParams(bool isSuccess, int32_t score, std::function<void()> onCompleted, int32_t multiplier,
                                         std::string failureReason)
    : PanelParams("GameOverPanel"), IsSuccess(isSuccess), Score(score), Multiplier(multiplier),
      FailureReason(std::move(failureReason)), OnCompleted(std::move(onCompleted)) {}

void GameOverPanel::DeclareFields(Platform::FieldList<GameOverPanel>& f) {
    f.Inherit<KavroNavigation::PanelView>();
    f.Add("_victoryContainer", &GameOverPanel::_victoryContainer);
    f.Add("_defeatContainer", &GameOverPanel::_defeatContainer);
    f.Add("_scoreText", &GameOverPanel::_scoreText);
    f.Add("_multiplierText", &GameOverPanel::_multiplierText);
    f.Add("_reasonText", &GameOverPanel::_reasonText);
    f.Add("_movingCoin", &GameOverPanel::_movingCoin);
    f.Add("_regularClaimButton", &GameOverPanel::_regularClaimButton);
    f.Add("_regularRetryButton", &GameOverPanel::_regularRetryButton);
}

// Called on every Open. _boundClaim and _boundRetry remember which button holds each subscription,
// so reopening with the same buttons changes nothing and a tap is handled once; if a field points
// to another button, the old one is released first.
void GameOverPanel::BindButtons() {
    // Scene files cannot carry click bindings, so the panel binds its own two buttons.
    if (_boundClaim != _regularClaimButton) {
        if (auto* old = _boundClaim.Get()) old->onClick.Unsubscribe(_claimSubscription);
        _boundClaim = _regularClaimButton;
        if (auto* b = _boundClaim.Get()) _claimSubscription = b->onClick.Subscribe([this] { OnRegularClaimButtonClicked(); });
    }
    if (_boundRetry != _regularRetryButton) {
        if (auto* old = _boundRetry.Get()) old->onClick.Unsubscribe(_retrySubscription);
        _boundRetry = _regularRetryButton;
        if (auto* b = _boundRetry.Get()) _retrySubscription = b->onClick.Subscribe([this] { OnRegularRetryButtonClicked(); });
    }
}

void GameOverPanel::OnDestroy() {
    // Works on the remembered buttons, not the scene fields, because the subscription ids belong
    // to them.
    if (auto* b = _boundClaim.Get()) b->onClick.Unsubscribe(_claimSubscription);
    if (auto* b = _boundRetry.Get()) b->onClick.Unsubscribe(_retrySubscription);
    _boundClaim.Reset();
    _boundRetry.Reset();
}

void GameOverPanel::Open(KavroNavigation::Models::PanelParamsPtr p) {
    _params = std::dynamic_pointer_cast<GameOverPanelParams>(p);
    if (!_params) return; // another kind of record: the panel stays closed
    // DrawScore asks for a random reward in steps of 10: a draw of 137 gives 1370. It is written
    // back into the parameters so that the text and the payout use the same number.
    if (_params->Score == GameOverPanelParams::DrawScore) _params->Score = Platform::Random::Range(100, 200) * 10;
    if (auto* text = _scoreText.Get()) text->text = KiloFormatter::KiloFormat(_params->Score);
    if (auto* text = _multiplierText.Get()) {
        // The multiplier is only displayed: with a score of 500 and a multiplier of 3 the label
        // reads ×3 and the payout is 500. Callers pass the score they want paid.
        const bool shown = _params->IsSuccess && _params->Multiplier > 0;
        text->GetGameObject().SetActive(shown);
        if (shown) text->text = "\u00D7" + std::to_string(_params->Multiplier);
    }
    if (auto* text = _reasonText.Get()) {
        const bool shown = !_params->IsSuccess && !_params->FailureReason.empty();
        text->GetGameObject().SetActive(shown);
        if (shown) text->text = _params->FailureReason;
    }
    if (auto* v = _victoryContainer.Get()) v->SetActive(_params->IsSuccess);
    if (auto* d = _defeatContainer.Get()) d->SetActive(!_params->IsSuccess);
    BindButtons();
    // A tap in an earlier show may have left the button disabled.
    if (auto* b = _regularClaimButton.Get()) b->interactable = true;
    if (auto* b = _regularRetryButton.Get()) b->interactable = true;
    // Comes last, so the panel is already filled in when the base class opens it.
    PanelView::Open(p);
}

void GameOverPanel::Close() {
    // Calls ContentBase directly and then OnClosed itself, so nothing PanelView might add to Close
    // takes part.
    ContentBase::Close();
    OnClosed();
}

void GameOverPanel::OnRegularClaimButtonClicked() { OnButtonClicked(_regularClaimButton.Get()); }

void GameOverPanel::OnRegularRetryButtonClicked() { OnButtonClicked(_regularRetryButton.Get()); }

void GameOverPanel::OnButtonClicked(Platform::UI::Button* clicked) {
    if (!_params) return; // not opened with game-over parameters: nothing to pay
    if (clicked) clicked->interactable = false;
    // The count-down runs on a copy, purely for display; _params->Score stays whole for the payout
    // started below while the number is still falling.
    auto counter = std::make_shared<int32_t>(_params->Score);
    Platform::Ref<Platform::UI::Text> text = _scoreText;
    Platform::Tweens::To([counter] { return *counter; },
                         [counter, text](int32_t v) {
                             *counter = v;
                             if (auto* t = text.Get()) t->text = KiloFormatter::KiloFormat(v);
                         },
                         0, 1.0f)
        .SetEase(Platform::Ease::OutCubic)
        .SetUpdate(true)
        .SetTarget(this);
    ButtonClickEventInvoker();
}

void GameOverPanel::ButtonClickEventInvoker() { PlayMovingCoinAnimation(_params->Score, _params->IsSuccess); }

void GameOverPanel::PlayMovingCoinAnimation(int32_t coin, bool isSuccess) {
    // The sequence keeps the parameters of this click, whatever a later open brings.
    std::shared_ptr<GameOverPanelParams> params = _params;
    // Takes the amount by value, so the payment does not depend on the panel still existing when
    // the coins land.
    auto pay = [coin] {
        PlayerData::Instance().AddCurrency(coin);
        // A paid reward is stored the moment it is paid, not at the next periodic save.
        Plugins::TovStats::PlayerStats::SaveDirtyStats();
    };
    // Holds the parameters and not the panel, so the event and the callback still come if the
    // panel is destroyed during the wait.
    auto finish = [params, isSuccess] {
        KavroCoroutine::CoroutineController::DoAfterGivenTime(
            1.0f,
            [params, isSuccess] {
                if (isSuccess) {
                    NextLevelButtonClicked.Raise();
                } else {
                    RetryButtonClicked.Raise();
                }
                // The callback is optional, and calling an empty std::function would throw.
                if (params->OnCompleted) params->OnCompleted();
            },
            {}, false, false);
    };
    // Move receives both steps and runs the coins; the other branch calls them itself in the same
    // order, payment before finish, so the reward is stored before the next level or retry is
    // announced.
    if (auto* coins = _movingCoin.Get(); coins && !coins->_coins.empty() && coin > 0) {
        coins->Move(pay, finish);
    } else {
        // Without coins to fly, or nothing to pay (a lost level scores 0), no coin flies: the
        // reward is paid at once, so the game never waits for a landing.
        pay();
        finish();
    }
}

} // namespace Game::Scripts::Views::Panels
