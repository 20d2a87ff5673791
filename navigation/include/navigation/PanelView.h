#pragma once
// A full-screen panel; the panel manager shows one at a time.
//
// Panels have no animation here: Open activates the object and raises Opening. A derived panel
// calls OnOpened() itself when it considers itself open; only panels that do so make the panel
// manager raise its Opened event (popups blocked by a panel wait for that event). Closing is
// synchronous: the manager calls Close() and then OnClosed().
#include "navigation/ContentBase.h"

namespace KavroNavigation {

class PanelView : public ContentBase {
public:
    using ContentBase::Open;

    // Initialize, then InternalActivateContent. Derived panels override it to fill their content.
    virtual void Open(Models::PanelParamsPtr p);

    // Stores p as the panel's parameters, then Open(p). The panel manager opens panels this way.
    void OpenPanel(Models::PanelParamsPtr p);
    // Close(), then OnClosed().
    void ClosePanel();

    // The parameters of the last OpenPanel.
    const Models::PanelParamsPtr& Parameters() const { return _panelParams; }
    // A shallow copy of them (absent before the first open).
    Models::PanelParamsPtr GetParameters() const;

    static void DeclareFields(Platform::FieldList<PanelView>& f) { f.Inherit<ContentBase>(); }

protected:
    Models::PanelParamsPtr _panelParams;
};

} // namespace KavroNavigation
