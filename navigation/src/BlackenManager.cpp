/*
 * Keeps one dimming background behind the current popup or overlay by moving that single object
 * between the popup root and the overlay root and switching it on and off. Awake hooks the opening
 * and closing events of both managers, and OnDestroy takes the same hooks off. An overlay outranks
 * a popup: while one is active, popup events neither move the background nor switch it off.
 * HandleElementElevation runs on each opening and close and decides which of the configured scene
 * objects become children of the background and which go back to their original parents.
 */
#include "navigation/BlackenManager.h"

#include <algorithm>
#include <cctype>

#include "navigation/Nav.h"
#include "platform/core/EngineLog.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"

namespace KavroNavigation {

void NonBlockedObjectInfo::DeclareFields(Platform::FieldList<NonBlockedObjectInfo>& f) {
    f.Add("Object", &NonBlockedObjectInfo::Object);
    f.Add("ContentTypes", &NonBlockedObjectInfo::ContentTypes);
}

void BlackenManager::DeclareFields(Platform::FieldList<BlackenManager>& f) {
    f.Add("_popupRoot", &BlackenManager::_popupRoot);
    f.Add("_overlayRoot", &BlackenManager::_overlayRoot);
    f.Add("_backgroundObject", &BlackenManager::_backgroundObject);
    f.Add("_nonBlockedObjects", &BlackenManager::_nonBlockedObjects);
}

namespace {

// An absent, empty or whitespace-only text is blank; all_of gives true for an empty range. Taking
// each character as unsigned char keeps isspace defined for bytes above 127.
bool IsBlank(const std::optional<std::string>& text) {
    if (!text) return true;
    return std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

bool Lists(const std::vector<std::string>& contentTypes, const std::string& type) {
    return std::find(contentTypes.begin(), contentTypes.end(), type) != contentTypes.end();
}

// The empty string stands both for a missing manager and for nothing active, and IsBlank then
// treats the two alike.
std::string ActiveType(ContentManagerBase* manager) {
    ContentBase* view = manager ? manager->ActiveView() : nullptr;
    return view ? view->ContentType : std::string();
}

} // namespace

void BlackenManager::Awake() {
    // The parents must be recorded before the hooks below exist, because HandleElementElevation
    // moves the elements and later needs these parents to put them back.
    for (NonBlockedObjectInfo& info : _nonBlockedObjects)
        info.OriginalParent = info.Object ? info.Object->Parent() : nullptr;
    if (!_backgroundObject || !_popupRoot || !_overlayRoot)
        Platform::EngineLog::Error("BlackenManager on " + GetGameObject().Name() +
                                   ": _backgroundObject, _popupRoot and _overlayRoot must all be set; dimming is off.");

    // The managers are remembered so that OnDestroy unsubscribes from the very objects used here,
    // not from whatever Nav would find by then.
    _overlayManager = Nav::Overlay();
    _popupManager = Nav::Popup();
    if (OverlayManager* overlays = _overlayManager.Get()) {
        overlays->Opening.Subscribe(this, &BlackenManager::OnOverlayOpening);
        overlays->Closed.Subscribe(this, &BlackenManager::OnOverlayClosed);
    }
    if (PopupManager* popups = _popupManager.Get()) {
        popups->Opening.Subscribe(this, &BlackenManager::OnPopupOpening);
        popups->Closed.Subscribe(this, &BlackenManager::OnPopupClosed);
        popups->AllPopupsClosed.Subscribe(this, &BlackenManager::OnAllPopupsClosed);
    }
    if (!_overlayManager || !_popupManager)
        Platform::EngineLog::Error("BlackenManager on " + GetGameObject().Name() +
                                   ": no navigation root (Nav with its managers) in the scene; dimming is off.");
}

// Every subscription made in Awake needs its counterpart here, since the hooks refer to this
// object. A manager that no longer resolves is passed over.
void BlackenManager::OnDestroy() {
    if (OverlayManager* overlays = _overlayManager.Get()) {
        overlays->Opening.Unsubscribe(this, &BlackenManager::OnOverlayOpening);
        overlays->Closed.Unsubscribe(this, &BlackenManager::OnOverlayClosed);
    }
    if (PopupManager* popups = _popupManager.Get()) {
        popups->Opening.Unsubscribe(this, &BlackenManager::OnPopupOpening);
        popups->Closed.Unsubscribe(this, &BlackenManager::OnPopupClosed);
        popups->AllPopupsClosed.Unsubscribe(this, &BlackenManager::OnAllPopupsClosed);
    }
}

bool BlackenManager::OverlayActive() const { return _overlayManager && _overlayManager->ActiveView(); }
bool BlackenManager::PopupActive() const { return _popupManager && _popupManager->ActiveView(); }

void BlackenManager::SetBackgroundActive(bool active) {
    if (Platform::Transform* background = _backgroundObject.Get()) background->GetGameObject().SetActive(active);
}

// As first sibling the background comes before the views under the same root in child order. With
// either reference missing it stays where it is.
void BlackenManager::MoveBackgroundUnder(Platform::Transform* root) {
    Platform::Transform* background = _backgroundObject.Get();
    if (!background || !root) return;
    background->SetParent(root, true);
    background->SetAsFirstSibling();
}

void BlackenManager::OnOverlayOpening(const std::string& contentType) {
    if (_backgroundObject && !_backgroundObject->GetGameObject().ActiveSelf()) SetBackgroundActive(true);
    // The type is passed in because ContentManagerBase raises Opening before it stores the new
    // view; asking the manager now would give the previous overlay or none.
    HandleElementElevation(ViewState{std::nullopt, contentType});
    MoveBackgroundUnder(_overlayRoot.Get());
}

void BlackenManager::OnPopupOpening(const std::string& contentType) {
    HandleElementElevation(ViewState{contentType, std::nullopt});
    if (OverlayActive()) return; // the background stays with the overlay
    SetBackgroundActive(true);
    MoveBackgroundUnder(_popupRoot.Get());
}

void BlackenManager::OnOverlayClosed(const std::string& /*contentType*/) {
    // By now the manager has dropped the closed view, so an empty state makes the elevation go by
    // what is still active, for example a popup that was open below the overlay.
    HandleElementElevation(ViewState{});
    if (PopupActive()) MoveBackgroundUnder(_popupRoot.Get());
    else SetBackgroundActive(false);
}

void BlackenManager::OnPopupClosed(const std::string& /*contentType*/) {
    HandleElementElevation(ViewState{});
    // Between two waiting popups the dimming stays; but a waiting popup that may not open now
    // (blacklisted on the active panel, or popups switched off) leaves nothing to dim.
    PopupManager* popups = _popupManager.Get();
    // ShouldOpen gets false so that this query does not also make the popup manager wait for the
    // next opened panel. With an empty wait list nothing happens here: AllPopupsClosed follows
    // later and ends the dimming.
    if (popups && !OverlayActive() && !popups->ActiveView() && !popups->IsQueueStackEmpty() && !popups->ShouldOpen(false))
        SetBackgroundActive(false);
}

void BlackenManager::OnAllPopupsClosed() {
    // An overlay that is still showing keeps the background; OnOverlayClosed then decides about
    // it.
    if (!OverlayActive()) SetBackgroundActive(false);
}

void BlackenManager::HandleElementElevation(const ViewState& state) {
    // A type named by the event wins over the manager's active one. For example, popup A opening
    // while overlay B shows gives popupType A and overlayType B; noOverlay is then false, so only
    // B is looked up in the lists. Without an overlay, A is looked up.
    const std::string overlayType = !IsBlank(state.Overlay) ? *state.Overlay : ActiveType(_overlayManager.Get());
    const std::string popupType = !IsBlank(state.Popup) ? *state.Popup : ActiveType(_popupManager.Get());
    const bool noOverlay = IsBlank(overlayType);
    Platform::Transform* background = _backgroundObject.Get();
    for (NonBlockedObjectInfo& info : _nonBlockedObjects) {
        Platform::Transform* element = info.Object.Get();
        if (!element) continue;
        if ((noOverlay && Lists(info.ContentTypes, popupType)) || Lists(info.ContentTypes, overlayType)) {
            if (background) element->SetParent(background, true);
            return;
        }
        // Without a match the element returns to the parent recorded in Awake.
        element->SetParent(info.OriginalParent.Get(), true);
        element->SetAsFirstSibling();
    }
}

} // namespace KavroNavigation
