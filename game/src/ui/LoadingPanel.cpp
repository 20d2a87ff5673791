/*
 * Clears IsSuccess after each base open, and calls OnClosed once the base close returns.
 */
#include "game/ui/LoadingPanel.h"

namespace Game::Scripts::Views::Panels {

void LoadingPanel::Open(KavroNavigation::Models::PanelParamsPtr p) {
    PanelView::Open(p);
    IsSuccess = false;
}

void LoadingPanel::Close() {
    ContentBase::Close();
    OnClosed();
}

} // namespace Game::Scripts::Views::Panels
