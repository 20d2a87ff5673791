/*
 * Drives two overlays and a popup that answer outside events: lost connection, a tracking-consent
 * request and a required update. The no-internet overlay listens for connection changes from Open
 * until Close and closes itself once a connection is reported. The consent overlay counts every
 * show in Preferences, takes one decision per show and reports it; "Allow" then requests
 * authorization and waits for the status event, while "Later" closes at once and runs the
 * controller's callback. Handlers are bound to the object, so each class drops its subscriptions
 * in OnDestroy.
 */
#include "game/ui/CommonOverlays.h"

#include <nlohmann/json.hpp>

#include "foundation/InternetConnectionController.h"
#include "platform/core/FieldCodec.h"
#include "platform/os/Preferences.h"
#include "service_client/KavFacebookController.h"
#include "service_client/KavGm.h"
#include "service_client/KavGmControllerBase.h"

namespace Game::Scripts::Views::Overlays {

using KavroGM::IDFAAuthorizationStatus;
using KavroGM::KavGmIDFAController;

// ---- no internet ----

void NoInternetOverlay::Open(KavroNavigation::Models::OverlayParamsPtr p) {
    OverlayView::Open(std::move(p));
    auto& changed = KavroUtils::InternetConnectionController::StatusChanged();
    changed.Unsubscribe(this, &NoInternetOverlay::OnInternetStatusChanged); // one subscription however often it opens
    changed.Subscribe(this, &NoInternetOverlay::OnInternetStatusChanged);
}

void NoInternetOverlay::Close() {
    OverlayView::Close();
    KavroUtils::InternetConnectionController::StatusChanged().Unsubscribe(this, &NoInternetOverlay::OnInternetStatusChanged);
}

void NoInternetOverlay::OnInternetStatusChanged(bool hasConnection) {
    if (hasConnection) CloseOverlay();
}

// Covers an overlay destroyed without Close having run; otherwise the static event would keep a
// handler bound to a dead object.
void NoInternetOverlay::OnDestroy() {
    KavroUtils::InternetConnectionController::StatusChanged().Unsubscribe(this, &NoInternetOverlay::OnInternetStatusChanged);
}

// ---- tracking consent ----

void IDFAAuthorizationOverlay::DeclareFields(Platform::FieldList<IDFAAuthorizationOverlay>& f) {
    f.Inherit<KavroNavigation::OverlayView>();
    f.Add("_headerText", &IDFAAuthorizationOverlay::_headerText);
    f.Add("_descriptionText", &IDFAAuthorizationOverlay::_descriptionText);
    f.Add("_glowImage", &IDFAAuthorizationOverlay::_glowImage);
    f.Add("_allowButton", &IDFAAuthorizationOverlay::_allowButton);
    f.Add("_laterButton", &IDFAAuthorizationOverlay::_laterButton);
}

void IDFAAuthorizationOverlay::Awake() { EnsureCreated(); }

// Called from both Awake and Open, because Open needs the strings and the glow colour before the
// base class activates the object. _headerString doubles as the done flag, so the buttons are
// bound once and one tap gives one call.
void IDFAAuthorizationOverlay::EnsureCreated() {
    if (_headerString) return;
    _headerString = std::make_unique<KavroGM::RemoteSettings::RemoteString>("idfaAuthorizationHeader", DefaultHeader);
    _descriptionString = std::make_unique<KavroGM::RemoteSettings::RemoteString>("idfaAuthorizationDesc", DefaultDescription);
    // Must be read before any tween touches the image: StopGlow and the fade both build their
    // colours from this value.
    if (Platform::UI::Image* glow = _glowImage.Get()) _initialGlowColor = glow->color;
    // Scene files carry no click bindings: the overlay binds its two buttons itself.
    if (auto* allow = _allowButton.Get()) allow->onClick.Subscribe(this, &IDFAAuthorizationOverlay::AllowClicked);
    if (auto* later = _laterButton.Get()) later->onClick.Subscribe(this, &IDFAAuthorizationOverlay::LaterClicked);
}

void IDFAAuthorizationOverlay::OnDestroy() {
    StopGlow();
    if (_subscribed) KavGmIDFAController::AuthorizationStatusChanged.Unsubscribe(this, &IDFAAuthorizationOverlay::OnAuthorizationStatusChanged);
    _subscribed = false;
    if (auto* allow = _allowButton.Get()) allow->onClick.Unsubscribe(this, &IDFAAuthorizationOverlay::AllowClicked);
    if (auto* later = _laterButton.Get()) later->onClick.Unsubscribe(this, &IDFAAuthorizationOverlay::LaterClicked);
}

// The count lives in Preferences, not in the object, and reads as 0 when nothing is stored.
int32_t IDFAAuthorizationOverlay::TotalShowCount() const { return Platform::Preferences::GetInt(_totalShowCountKey, 0); }

void IDFAAuthorizationOverlay::Open(KavroNavigation::Models::OverlayParamsPtr p) {
    EnsureCreated();
    // A null or differently typed record leaves _params empty; the show still goes ahead after the
    // error is logged.
    _params = std::dynamic_pointer_cast<IDFAAuthorizationOverlayParams>(p);
    if (!_params)
        Log.Error("Opened without IDFAAuthorizationOverlayParams (" + (p ? p->ToString() : std::string("none")) +
                  "); treated as not at start and not initial");
    // Counted at opening, before any decision: with nothing stored, the first show writes 0 + 1 =
    // 1, and that show's report then carries 1 unless another open comes first.
    Platform::Preferences::SetInt(_totalShowCountKey, TotalShowCount() + 1);
    _decided = false;
    // The flag keeps a repeated Open without a Close between from subscribing twice.
    if (!_subscribed) KavGmIDFAController::AuthorizationStatusChanged.Subscribe(this, &IDFAAuthorizationOverlay::OnAuthorizationStatusChanged);
    _subscribed = true;
    OverlayView::Open(std::move(p)); // activates the object: Awake has run after this
    if (auto* header = _headerText.Get(); header && _headerString) header->text = _headerString->Value;
    if (auto* description = _descriptionText.Get(); description && _descriptionString) description->text = _descriptionString->Value;
    // Puts the glow back to full alpha first, so the endless fade below starts from 1, runs to 0
    // and swings back.
    StopGlow();
    if (Platform::UI::Image* glow = _glowImage.Get())
        _glowTween = Platform::DOColor(*glow, _initialGlowColor.WithAlpha(0.0f), GlowSeconds).SetLoops(-1, Platform::LoopType::Yoyo);
}

// May be called at any time, also with no tween running. The fade loops forever (-1), so it ends
// only by being killed; the handle is then replaced by an empty one and the image returns to full
// alpha, not to the point where the fade stopped.
void IDFAAuthorizationOverlay::StopGlow() {
    if (_glowTween.IsActive()) _glowTween.Kill();
    _glowTween = Platform::Tween();
    if (Platform::UI::Image* glow = _glowImage.Get()) glow->color = _initialGlowColor.WithAlpha(1.0f);
}

void IDFAAuthorizationOverlay::AllowClicked() {
    if (_decided) return; // one decision per show: a second tap while the prompt is up reports nothing
    _decided = true;
    StopGlow();
    // Reported before the request, so the report keeps the flags of this show even if the status
    // event closes the overlay straight away.
    ReportDecision("Allow");
    // The overlay stays open until the consent status changes.
    KavGmIDFAController::RequestAuthorization(OpenedAtStart(), IsInitial());
}

// Shares _decided with AllowClicked, so "Later" does nothing once "Allow" has been tapped. No
// authorization is requested here; the controller's callback runs after the close request, so
// whoever waits on it can continue.
void IDFAAuthorizationOverlay::LaterClicked() {
    if (_decided) return;
    _decided = true;
    ReportDecision("Later");
    CloseOverlay();
    KavGmIDFAController::ExecuteCallback();
}

// The status value is ignored: granted or denied, the question has been answered and the overlay
// can go.
void IDFAAuthorizationOverlay::OnAuthorizationStatusChanged(IDFAAuthorizationStatus /*status*/) { CloseOverlay(); }

void IDFAAuthorizationOverlay::Close() {
    Log.Debug("Closing the overlay");
    // Unsubscribed before the base close, so a status change arriving during or after it cannot
    // ask for a second close.
    if (_subscribed) KavGmIDFAController::AuthorizationStatusChanged.Unsubscribe(this, &IDFAAuthorizationOverlay::OnAuthorizationStatusChanged);
    _subscribed = false;
    OverlayView::Close();
    StopGlow();
}

void IDFAAuthorizationOverlay::ReportDecision(const std::string& decision) {
    // Taken now: the report may wait for the service client, and a later open replaces _params.
    const bool atStart = OpenedAtStart();
    const bool isInitial = IsInitial();
    const std::string countKey = _totalShowCountKey;
    // Captures copies and not the overlay itself, since the callback may run after the overlay has
    // been destroyed.
    KavroGM::KavGm::DoAfterInitialized([decision, atStart, isInitial, countKey] {
        const auto& config = KavroGM::KavGm::Config();
        // Without a configuration both A/B test values are reported as 0.
        const int32_t abTestId = config ? config->AbTestId : 0;
        const int32_t abTestGroup = config ? config->AbTestGroup : 0;
        // Read when the report is sent, not when the button is tapped: if the overlay opens again
        // while the report waits, the higher count goes out.
        const int32_t count = Platform::Preferences::GetInt(countKey, 0);
        // The flags are sent as the text "True" or "False", not as JSON booleans.
        const char* atStartText = atStart ? "True" : "False";
        const char* isInitialText = isInitial ? "True" : "False";
        KavroLog::KavLog("IDFAAuthorizationOverlay", KavroLog::DebugLevels::Debug)
            .Debug("Facebook - ATTCustomOverlay event Reported!\nAbTestId: " + std::to_string(abTestId) +
                   "\nAbTestGroup: " + std::to_string(abTestGroup) + "\nResult: " + decision + "\nAtStart: " + atStartText +
                   "\nIsInitial: " + isInitialText + "\nShowCount: " + std::to_string(count));
        KavroFacebook::KavFacebookController::Report("ATTCustomOverlay", std::nullopt,
                                                     nlohmann::json{{"AbTestId", abTestId},
                                                                    {"AbTestGroup", abTestGroup},
                                                                    {"Result", decision},
                                                                    {"AtStart", atStartText},
                                                                    {"IsInitial", isInitialText},
                                                                    {"Count", count}});
    });
}

} // namespace Game::Scripts::Views::Overlays

namespace Game::Scripts::Views::Popups {

void UpdateRequiredPopup::DeclareFields(Platform::FieldList<UpdateRequiredPopup>& f) {
    f.Inherit<KavroNavigation::PopupView>();
    f.Add("_okButton", &UpdateRequiredPopup::_okButton);
}

void UpdateRequiredPopup::Awake() {
    if (auto* ok = _okButton.Get()) ok->onClick.Subscribe(this, &UpdateRequiredPopup::OnOkButtonClicked);
}

void UpdateRequiredPopup::OnDestroy() {
    if (auto* ok = _okButton.Get()) ok->onClick.Unsubscribe(this, &UpdateRequiredPopup::OnOkButtonClicked);
}

// The popup does not ask to be closed here, so a player coming back from the store page can tap
// again.
void UpdateRequiredPopup::OnOkButtonClicked() { KavroGM::KavGm::OpenStorePage(); }

} // namespace Game::Scripts::Views::Popups
