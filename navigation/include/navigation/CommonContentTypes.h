#pragma once
// Content types the framework and the service layer know by name. Games add their own.
#include <string>

namespace KavroNavigation {

class CommonContentTypes {
public:
    CommonContentTypes() = delete;

    static inline const std::string MainMenuPanel = "MainMenuPanel";
    static inline const std::string UpdateRequiredPopup = "UpdateRequiredPopup";
    static inline const std::string LoadingOverlay = "LoadingOverlay";
    static inline const std::string NoInternetOverlay = "NoInternetOverlay";
    static inline const std::string IDFAAuthorizationOverlay = "IDFAAuthorizationOverlay";
};

} // namespace KavroNavigation
