#pragma once
// One entry of the popup manager's wait list: a popup to open with its parameters, or one to
// bring back (restore) with the parameters of its last open.
#include <any>
#include <string>

#include "navigation/Models/ContentParams.h"

namespace KavroNavigation {

struct ViewInfo {
    Models::PopupParamsPtr Params;
    // Re-show the popup instead of opening it.
    bool Restore = false;
    // Handed to the view on restore (PopupView::Restore).
    std::any RestoreArgs;

    static ViewInfo CreateOpenInfo(Models::PopupParamsPtr params) { return ViewInfo{std::move(params), false, {}}; }
    // With the parameters of the last open of the popup view defined for contentType in
    // Nav::Popup(); absent parameters when it was never opened, its parameters are no popup
    // parameters, or the type is not defined there.
    static ViewInfo CreateRestoreInfo(const std::string& contentType, std::any restoreArgs);
};

} // namespace KavroNavigation
