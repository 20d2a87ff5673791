/*
 * Fills popup params and compares them by content type, so other settings such as ForceShow play
 * no part in equality.
 */
#include "navigation/Models/ContentParams.h"

#include <typeinfo>

#include "foundation/SingletonBehaviour.h"

namespace KavroNavigation::Models {

std::string ContentParams::ToString() const { return KavroUtils::Detail::FullTypeName(typeid(*this)); }

bool PopupParams::Equals(const PopupParams* other) const {
    if (!other) return false;
    if (other == this) return true;
    return ContentType == other->ContentType;
}

// Stricter than the PopupParams overload, because the classes reported by typeid must match as
// well. A derived request with the same ContentType is equal through a PopupParams pointer but not
// through a ContentParams pointer.
bool PopupParams::Equals(const ContentParams* other) const {
    if (!other) return false;
    if (other == this) return true;
    if (typeid(*other) != typeid(*this)) return false;
    return ContentType == other->ContentType;
}

// Hashes the one field that Equals compares, so equal params give equal hashes.
size_t PopupParams::GetHashCode() const { return std::hash<std::string>{}(ContentType); }

AsyncPopupParams::AsyncPopupParams(std::string contentType, int32_t waitTimeInSeconds, bool showLoadingOverlay,
                                   std::string loadingOverlayContentType, Models::NavigationType navigationType,
                                   CustomOpeningAnimation /*customOpeningAnimation*/, bool forceShow) {
    ContentType = std::move(contentType);
    ForceShow = forceShow;
    NavigationType = navigationType;
    ShowBackgroundImage = true;
    // An empty name keeps the member's default value.
    if (!loadingOverlayContentType.empty()) LoadingOverlayContentType = std::move(loadingOverlayContentType);
    WaitTimeInSeconds = waitTimeInSeconds;
    ShowLoadingOverlay = showLoadingOverlay;
}

// Copies the type, navigation type and force flag; the background and loading overlay are switched
// on whatever popupParams holds.
AsyncPopupParams::AsyncPopupParams(const PopupParams& popupParams, int32_t waitTimeInSeconds) {
    ContentType = popupParams.ContentType;
    NavigationType = popupParams.NavigationType;
    ForceShow = popupParams.ForceShow;
    ShowBackgroundImage = true;
    ShowLoadingOverlay = true;
    LoadingOverlayContentType = DefaultLoadingOverlayContentType;
    WaitTimeInSeconds = waitTimeInSeconds;
}

} // namespace KavroNavigation::Models
