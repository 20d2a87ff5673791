/*
 * Builds a restore record from the caller's arguments and, when the popup manager finds a view for
 * the content type, that view's parameters; otherwise Params keeps its default.
 */
#include "navigation/ViewInfo.h"

#include "navigation/Nav.h"

namespace KavroNavigation {

ViewInfo ViewInfo::CreateRestoreInfo(const std::string& contentType, std::any restoreArgs) {
    ViewInfo info;
    info.Restore = true;
    info.RestoreArgs = std::move(restoreArgs);
    if (PopupManager* manager = Nav::Popup())
        if (PopupView* view = manager->GetPopupView(contentType))
            info.Params = std::dynamic_pointer_cast<Models::PopupParams>(view->Params());
    return info;
}

} // namespace KavroNavigation
