/*
 * Shows the player's level as a label and reports its closing as finished in the same call.
 */
#include "game/ui/InGamePanel.h"

#include <string>

#include "game/flow/PlayerData.h"
#include "platform/core/FieldCodec.h"

namespace Game::Scripts::Views::Panels {

void InGamePanel::DeclareFields(Platform::FieldList<InGamePanel>& f) {
    f.Inherit<KavroNavigation::PanelView>();
    f.Add("_levelText", &InGamePanel::_levelText);
}

using Models::PlayerData;

void InGamePanel::Open(KavroNavigation::Models::PanelParamsPtr p) {
    // The level is read once per opening, so a change while the panel is open does not show.
    if (auto* text = _levelText.Get()) text->text = "LEVEL " + std::to_string(PlayerData::Instance().PlayerLevel());
    PanelView::Open(p);
}

void InGamePanel::Close() {
    ContentBase::Close();
    OnClosed();
}

} // namespace Game::Scripts::Views::Panels
