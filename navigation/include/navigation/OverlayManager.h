#pragma once
// Shows one overlay at a time above panels and popups.
//
//   Nav::Overlay()->Open("NoInternetOverlay");     // refused while an overlay is active
//   Nav::Overlay()->Open(std::make_shared<OverlayParams>("LoadingOverlay", false, false, false));
//   Nav::Overlay()->Close();
//
// Open(contentType) refuses while an overlay is active ("Can NOT open <type> overlay because
// <active> is ALREADY active!"); Open(params) does not check: the new overlay becomes the active
// content without the old one being closed. Closed follows the view's close, animated or not as
// the open's parameters said. Other refusals as in ContentManagerBase, plus "Content type <type>
// is not defined as an overlay!" for a view that is no overlay.
#include <string>

#include "navigation/ContentManagerBase.h"
#include "navigation/OverlayView.h"

namespace KavroNavigation {

class OverlayManager : public ContentManagerBase {
public:
    // The overlay that closed last.
    Platform::Ref<OverlayView> PreviousOverlayView;

    OverlayView* ActiveOverlayView() const;

    // Opens with OverlayParams(type, ignoreCloseButton false, showBackgroundImage true, animationEnabled true).
    ContentBase* Open(const std::string& contentType);
    virtual ContentBase* Open(Models::OverlayParamsPtr p);
    // The overlay view defined for a type; nullptr (and an error line) when there is none.
    OverlayView* GetOverlayView(const std::string& contentType);
    // Forwards to the active overlay's close button; error "ActiveOverlayView is NULL!" when idle.
    void CloseButtonClicked();

    void Close() override;
    void ContentClosed(bool isSuccess) override;

    static void DeclareFields(Platform::FieldList<OverlayManager>& f) { f.Inherit<ContentManagerBase>(); }

protected:
    // The overlay manager's own lines carry the shared component name.
    KavroLog::KavLog Log{"ContentManagerBase", KavroLog::DebugLevels::Info};
};

} // namespace KavroNavigation
