/*
 * Shows the newest player's hit points as a fill bar and a number. Refresh takes the player from
 * the live list, decides through Show whether the element is visible, and then updates fill,
 * colour and number. Visibility and number are compared with what was last shown, so unchanged
 * values cause no further work.
 */
#include "game/ui/PlayerHealthElement.h"

#include <algorithm>
#include <string>

#include "game/gameplay/PlayerBehaviour.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/LiveList.h"

namespace Game::Scripts::Views::Elements {

void PlayerHealthElement::DeclareFields(Platform::FieldList<PlayerHealthElement>& f) {
    f.Add("_fill", &PlayerHealthElement::_fill);
    f.Add("_hpText", &PlayerHealthElement::_hpText);
    f.Add("_color", &PlayerHealthElement::_color);
    f.Add("_lowColor", &PlayerHealthElement::_lowColor);
    f.Add("_lowShare", &PlayerHealthElement::_lowShare);
}

using Behaviours::PlayerBehaviour;

void PlayerHealthElement::Awake() {
    _selfImage = GetComponent<Platform::UI::Image>();
    Refresh();
}

void PlayerHealthElement::Show(bool show) {
    if (show == _shown) return;
    _shown = show;
    if (auto* image = _selfImage.Get()) image->SetEnabled(show);
    if (auto* fill = _fill.Get()) fill->SetEnabled(show);
    if (auto* text = _hpText.Get()) text->SetEnabled(show);
}

void PlayerHealthElement::Refresh() {
    // The newest player is the level being played (an old level may linger behind the curtain).
    const auto players = Platform::LiveList<PlayerBehaviour>::Current();
    const PlayerBehaviour* player = players.empty() ? nullptr : players.back();
    // A player at full health is shown only while its input is subscribed; a hurt one is shown
    // either way.
    const bool show = player && (player->InputSubscribed() || player->Hp() < player->MaxHp());
    Show(show);
    if (!show) return;
    const int32_t max = player->MaxHp();
    const int32_t hp = player->Hp();
    // 30 of 120 gives 0.25. A maximum of 0 gives 0 and avoids the division, and hit points above
    // the maximum still give 1.
    _share = max > 0 ? std::clamp(static_cast<float>(hp) / static_cast<float>(max), 0.0f, 1.0f) : 0.0f;
    if (auto* fill = _fill.Get()) {
        fill->SetFillAmount(_share);
        fill->color = _share <= _lowShare ? _lowColor : _color;
    }
    if (hp != _shownHp) {
        _shownHp = hp;
        if (auto* text = _hpText.Get()) text->text = std::to_string(hp);
    }
}

} // namespace Game::Scripts::Views::Elements
