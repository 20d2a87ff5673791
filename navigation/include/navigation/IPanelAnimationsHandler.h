#pragma once
// For a panel view that plays entrance animations: the popup manager waits for them to finish
// before it opens a waiting popup over the panel. Implement it beside PanelView:
//   class ShopPanel : public PanelView, public IPanelAnimationsHandler { ... };
#include "platform/core/Event.h"

namespace KavroNavigation {

class IPanelAnimationsHandler {
public:
    virtual ~IPanelAnimationsHandler() = default;
    // Raised once the entrance animations are over; the argument tells whether they were skipped.
    virtual Platform::Event<bool>& AllAnimationsFinished() = 0;
    virtual bool IsAnimationsFinished() const = 0;
};

} // namespace KavroNavigation
