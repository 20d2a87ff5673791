#pragma once
// The panel shown while a level is played: "LEVEL n" and the HUD placed under it.
#include "navigation/PanelView.h"
#include "platform/core/Fields.h"
#include "platform/ui/Text.h"

namespace Game::Scripts::Views::Panels {

class InGamePanel : public KavroNavigation::PanelView {
public:
    Platform::Ref<Platform::UI::Text> _levelText;

    using KavroNavigation::PanelView::Open;
    void Open(KavroNavigation::Models::PanelParamsPtr p) override;
    void Close() override;

    static void DeclareFields(Platform::FieldList<InGamePanel>& f);
};

} // namespace Game::Scripts::Views::Panels
