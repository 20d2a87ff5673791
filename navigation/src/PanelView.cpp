/*
 * Opens and closes a panel and keeps its params for later readers.
 */
#include "navigation/PanelView.h"

namespace KavroNavigation {

void PanelView::Open(Models::PanelParamsPtr p) {
    Initialize(std::move(p));
    InternalActivateContent();
}

void PanelView::OpenPanel(Models::PanelParamsPtr p) {
    _panelParams = p;
    Open(std::move(p));
}

void PanelView::ClosePanel() {
    Close();
    OnClosed();
}

Models::PanelParamsPtr PanelView::GetParameters() const {
    // Callers get a copy, so assigning to its fields leaves the panel's own params unchanged.
    return _panelParams ? _panelParams->CreateShallowCopy() : nullptr;
}

} // namespace KavroNavigation
