/*
 * Declares a component that ties one shared stat to a coin text, plus the left/right placement
 * type it uses. The stat, its subscription id and the subscribed flag are per-instance state, held
 * from one call to the next.
 */
#pragma once
// The coin counter: counts up to the player's coins whenever they change and shakes when a
// purchase fails.
#include <array>
#include <cstdint>
#include <memory>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/Transform.h"
#include "platform/ui/Text.h"
#include "stats/BaseStat.h"

namespace Game::Scripts::Views::Elements {

// The numbers are written out, so reordering the enumerators changes no value.
enum class CoinBarPos : int32_t { None = 0, CoinBarLeft = 1, CoinBarRight = 2 };

// The unnamed argument only picks this overload by its type. The size is fixed by hand: a fourth
// enumerator needs its own pair and a 4 here.
constexpr std::array<Platform::EnumName<CoinBarPos>, 3> EnumNames(CoinBarPos) {
    return {{{CoinBarPos::None, "None"}, {CoinBarPos::CoinBarLeft, "CoinBarLeft"}, {CoinBarPos::CoinBarRight, "CoinBarRight"}}};
}

class CurrencyElement : public Platform::Component {
public:
    static constexpr float CountUpSeconds = 1.0f;
    static constexpr float PlacementShift = 300.0f;

    Platform::Ref<Platform::UI::Text> _currencyText;
    Platform::Ref<Platform::Transform> _coinContainer;
    Platform::Ref<Platform::Transform> _tweenLeftParent;
    Platform::Ref<Platform::Transform> _tweenRightParent;
    CoinBarPos _coinBarPos = CoinBarPos::None;
    int32_t _currentCoin = 0;

    void UpdateCoin();
    void ShakeElement();
    void TweenLeftCoinView();
    void TweenRightCoinView();

    static void DeclareFields(Platform::FieldList<CurrencyElement>& f);

protected:
    void Start() override;
    void OnDestroy() override;

private:
    void SetText(int32_t amount);
    void Place(CoinBarPos pos);

    // Shared ownership keeps the stat alive for as long as this element holds it.
    std::shared_ptr<Tovarel::Plugins::TovStats::Models::BaseStat> _currencyStat;
    Platform::SubscriptionId _currencySubscription = 0;
    bool _subscribed = false;
};

} // namespace Game::Scripts::Views::Elements
