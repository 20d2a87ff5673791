#pragma once
// The panel shown while the game starts, until the first level is on screen.
#include "navigation/PanelView.h"
#include "platform/core/Fields.h"

namespace Game::Scripts::Views::Panels {

class LoadingPanel : public KavroNavigation::PanelView {
public:
    using KavroNavigation::PanelView::Open;
    void Open(KavroNavigation::Models::PanelParamsPtr p) override;
    void Close() override;

    static void DeclareFields(Platform::FieldList<LoadingPanel>& f) { f.Inherit<KavroNavigation::PanelView>(); }
};

} // namespace Game::Scripts::Views::Panels
