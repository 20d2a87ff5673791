#pragma once
// Keeps one dimming background behind whatever popup or overlay is open, and lifts selected
// elements above it while particular popups or overlays are shown.
//
// It works through the events of Nav::Overlay() (Opening, Closed) and Nav::Popup() (Opening,
// Closed, AllPopupsClosed), which it subscribes to when created and leaves when destroyed, so put
// it in the scene with the navigation root. The background is made the first child of the popup
// root or the overlay root, behind the content there:
//   overlay opens        background on, under the overlay root
//   popup opens          background on, under the popup root, unless an overlay is active
//   overlay closes       under the popup root when a popup is active, otherwise off
//   last popup closed    off, unless an overlay is active (between two waiting popups it stays on)
//   popup closed         off when the waiting popup in front may not open now (blacklisted on the
//                        active panel, popups switched off) and no overlay is active
// Re-parenting keeps positions on screen.
//
// Lifting, on each of these events: the first element (in list order) whose ContentTypes names the
// overlay being opened or active, or, with no overlay, the popup being opened or active, is moved
// under the background (so it draws above the dimming); the elements before it in the list go back
// under their original parent (as its first child); the ones after it are left as they are.
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/Transform.h"

namespace KavroNavigation {

class OverlayManager;
class PopupManager;

// An element that may be lifted above the dimming.
struct NonBlockedObjectInfo {
    Platform::Ref<Platform::Transform> Object;
    // Recorded when the manager is created; not editor data.
    Platform::Ref<Platform::Transform> OriginalParent;
    // The popup and overlay content types for which the element is lifted.
    std::vector<std::string> ContentTypes;

    static void DeclareFields(Platform::FieldList<NonBlockedObjectInfo>& f);
};

// The popup and the overlay being opened; either may be absent.
struct ViewState {
    std::optional<std::string> Popup;
    std::optional<std::string> Overlay;
};

class BlackenManager : public Platform::Component {
public:
    static void DeclareFields(Platform::FieldList<BlackenManager>& f);

    // Editor data. In code, add the component to an inactive object, set these, then activate it:
    // the manager records the original parents and subscribes when it first becomes active.
    Platform::Ref<Platform::Transform> _popupRoot;
    Platform::Ref<Platform::Transform> _overlayRoot;
    Platform::Ref<Platform::Transform> _backgroundObject;
    std::vector<NonBlockedObjectInfo> _nonBlockedObjects;

protected:
    void Awake() override;
    void OnDestroy() override;

    void HandleElementElevation(const ViewState& state);

private:
    void OnOverlayOpening(const std::string& contentType);
    void OnPopupOpening(const std::string& contentType);
    void OnOverlayClosed(const std::string& contentType);
    void OnPopupClosed(const std::string& contentType);
    void OnAllPopupsClosed();

    bool OverlayActive() const;
    bool PopupActive() const;
    void SetBackgroundActive(bool active);
    void MoveBackgroundUnder(Platform::Transform* root);

    Platform::Ref<OverlayManager> _overlayManager;
    Platform::Ref<PopupManager> _popupManager;
};

} // namespace KavroNavigation
