#pragma once
// The game-over panel: shows the level's result and score and pays the reward. A click on claim
// (victory layout) or retry (defeat layout) counts the score down, flies the coins into the coin
// counter, adds the score to the player's coins when the first coin lands, and hands back to the
// game flow (OnCompleted) 1 s of game time after the last one.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "game/ui/MovingCoinAnimator.h"
#include "navigation/PanelView.h"
#include "platform/core/Fields.h"
#include "platform/core/GameObject.h"
#include "platform/core/StaticEvent.h"
#include "platform/ui/Button.h"
#include "platform/ui/Text.h"

namespace Game::Scripts::Views::Panels {

class GameOverPanelParams : public KavroNavigation::Models::PanelParams {
public:
    // Score -1 asks the panel to draw one (1000 to 1990 in steps of 10).
    static constexpr int32_t DrawScore = -1;

    // multiplier: that of the score platform reached (shown on a victory); 0 shows none.
    // failureReason: why a defeat came (shown on a defeat); empty shows none.
    GameOverPanelParams(bool isSuccess, int32_t score, std::function<void()> onCompleted, int32_t multiplier = 0,
                        std::string failureReason = {});

    bool IsSuccess = false;
    int32_t Score = 0;
    int32_t Multiplier = 0;
    std::string FailureReason;
    std::function<void()> OnCompleted;

    std::shared_ptr<KavroNavigation::Models::PanelParams> CreateShallowCopy() const override {
        return std::make_shared<GameOverPanelParams>(*this);
    }
};

class GameOverPanel : public KavroNavigation::PanelView {
public:
    static inline Platform::StaticEvent<> NextLevelButtonClicked;
    static inline Platform::StaticEvent<> RetryButtonClicked;

    Platform::Ref<Platform::GameObject> _victoryContainer;
    Platform::Ref<Platform::GameObject> _defeatContainer;
    Platform::Ref<Platform::UI::Text> _scoreText;
    Platform::Ref<Platform::UI::Text> _multiplierText; // "×5" on a victory
    Platform::Ref<Platform::UI::Text> _reasonText;     // "You fell" on a defeat
    Platform::Ref<Elements::MovingCoinAnimator> _movingCoin;
    Platform::Ref<Platform::UI::Button> _regularClaimButton;
    Platform::Ref<Platform::UI::Button> _regularRetryButton;

    using KavroNavigation::PanelView::Open;
    void Open(KavroNavigation::Models::PanelParamsPtr p) override;
    void Close() override;

    void OnRegularClaimButtonClicked();
    void OnRegularRetryButtonClicked();

    // The parameters of the current open; nullptr after an open with another kind of record.
    const std::shared_ptr<GameOverPanelParams>& CurrentParams() const { return _params; }

    static void DeclareFields(Platform::FieldList<GameOverPanel>& f);

protected:
    void OnDestroy() override;

private:
    void BindButtons();
    void OnButtonClicked(Platform::UI::Button* clicked);
    void ButtonClickEventInvoker();
    void PlayMovingCoinAnimation(int32_t coin, bool isSuccess);

    std::shared_ptr<GameOverPanelParams> _params;
    // The buttons whose onClick carries our handlers (bound once, at the first open).
    Platform::Ref<Platform::UI::Button> _boundClaim;
    Platform::Ref<Platform::UI::Button> _boundRetry;
    Platform::SubscriptionId _claimSubscription = 0;
    Platform::SubscriptionId _retrySubscription = 0;
};

} // namespace Game::Scripts::Views::Panels
