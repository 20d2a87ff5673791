/*
 * Lets a tester change level, sound and vibration, read the service status, or wipe the
 * preferences and quit. Each switch or level handler writes to PlayerData or Preferences and then
 * calls Refresh, which redraws everything from those stores, so the popup keeps no copy that could
 * go stale. It opens through Show, reached by a long press on the trigger or by the developer key.
 */
#include "game/ui/DevOptionsPopup.h"

#include <algorithm>

#include "game/flow/GameController.h"
#include "game/flow/PlayerData.h"
#include "navigation/Nav.h"
#include "platform/core/Application.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/Time.h"
#include "platform/input/DeveloperKey.h"
#include "platform/os/Preferences.h"
#include "platform/ui/Image.h"
#include "service_client/KavGm.h"

namespace Game::Scripts::Views::Popups {

void DevOptionsPopup::DeclareFields(Platform::FieldList<DevOptionsPopup>& f) {
    f.Inherit<KavroNavigation::PopupView>();
    f.Add("_levelDownButton", &DevOptionsPopup::_levelDownButton);
    f.Add("_levelUpButton", &DevOptionsPopup::_levelUpButton);
    f.Add("_levelText", &DevOptionsPopup::_levelText);
    f.Add("_soundButton", &DevOptionsPopup::_soundButton);
    f.Add("_soundText", &DevOptionsPopup::_soundText);
    f.Add("_vibrationButton", &DevOptionsPopup::_vibrationButton);
    f.Add("_vibrationText", &DevOptionsPopup::_vibrationText);
    f.Add("_serviceText", &DevOptionsPopup::_serviceText);
    f.Add("_clearAndQuitButton", &DevOptionsPopup::_clearAndQuitButton);
}

using Models::PlayerData;

namespace {

// A switch reads "NAME ON" on a blue button and "NAME OFF" in grey on a pale one.
void ShowSwitch(Platform::UI::Button* button, Platform::UI::Text* text, const char* name, bool on) {
    // Label and button image are handled apart, so a scene missing one of them still shows the
    // other.
    if (text) {
        text->text = std::string(name) + (on ? " ON" : " OFF");
        text->color = on ? DevOptionsPopup::SwitchOnText : DevOptionsPopup::SwitchOffText;
    }
    if (auto* image = button ? button->GetComponent<Platform::UI::Image>() : nullptr)
        image->color = on ? DevOptionsPopup::SwitchOnColor : DevOptionsPopup::SwitchOffColor;
}

} // namespace

// True means the popup is showing, also when it already was; a second request does not stack
// another one. False means there is no popup manager or the open failed.
bool DevOptionsPopup::Show() {
    auto* popups = KavroNavigation::Nav::Popup();
    if (!popups) return false;
    if (popups->CompareActiveContentType(ContentType)) return true;
    return popups->Open(ContentType, KavroNavigation::Models::NavigationType::Stack) != nullptr;
}

void DevOptionsPopup::Awake() {
    KavroNavigation::PopupView::Awake();
    if (auto* b = _levelDownButton.Get()) b->onClick.Subscribe(this, &DevOptionsPopup::LevelDownClicked);
    if (auto* b = _levelUpButton.Get()) b->onClick.Subscribe(this, &DevOptionsPopup::LevelUpClicked);
    if (auto* b = _soundButton.Get()) b->onClick.Subscribe(this, &DevOptionsPopup::SoundClicked);
    if (auto* b = _vibrationButton.Get()) b->onClick.Subscribe(this, &DevOptionsPopup::VibrationClicked);
    if (auto* b = _clearAndQuitButton.Get()) b->onClick.Subscribe(this, &DevOptionsPopup::ClearAndQuitClicked);
}

void DevOptionsPopup::OnDestroy() {
    if (auto* b = _levelDownButton.Get()) b->onClick.Unsubscribe(this, &DevOptionsPopup::LevelDownClicked);
    if (auto* b = _levelUpButton.Get()) b->onClick.Unsubscribe(this, &DevOptionsPopup::LevelUpClicked);
    if (auto* b = _soundButton.Get()) b->onClick.Unsubscribe(this, &DevOptionsPopup::SoundClicked);
    if (auto* b = _vibrationButton.Get()) b->onClick.Unsubscribe(this, &DevOptionsPopup::VibrationClicked);
    if (auto* b = _clearAndQuitButton.Get()) b->onClick.Unsubscribe(this, &DevOptionsPopup::ClearAndQuitClicked);
    KavroNavigation::PopupView::OnDestroy();
}

void DevOptionsPopup::Open(KavroNavigation::Models::PopupParamsPtr p) {
    KavroNavigation::PopupView::Open(std::move(p));
    Refresh();
}

// The level buttons only store a number; the game is told to play it here, so tapping from level 3
// to 7 causes one call, not four. The call is made even if the level was not changed.
void DevOptionsPopup::OnClosed() {
    KavroNavigation::PopupView::OnClosed();
    if (auto* game = Controllers::GameController::Instance()) game->PlayChosenLevel();
}

void DevOptionsPopup::LevelDownClicked() {
    auto& data = PlayerData::Instance();
    // Level 1 is the floor: 3 becomes 2, while 1 stays 1.
    data.SetPlayerLevel(std::max(1, data.PlayerLevel() - 1));
    Refresh();
}

void DevOptionsPopup::LevelUpClicked() {
    auto& data = PlayerData::Instance();
    // The step up is left to LevelAfter and not written as plus one, so PlayerData decides which
    // level follows.
    data.SetPlayerLevel(PlayerData::LevelAfter(data.PlayerLevel(), true));
    Refresh();
}

void DevOptionsPopup::SoundClicked() {
    // A missing value counts as on, so the first tap stores false. Refresh reads with the same
    // default; if the two differed, the label would contradict what the tap does.
    Platform::Preferences::SetBool(SoundKey, !Platform::Preferences::GetBool(SoundKey, true));
    Refresh();
}

void DevOptionsPopup::VibrationClicked() {
    auto& data = PlayerData::Instance();
    data.SetVibration(!data.Vibration());
    Refresh();
}

void DevOptionsPopup::ClearAndQuitClicked() {
    // Takes effect without asking. It clears every preference, including the sound switch and the
    // consent overlay's show count, and must come before Quit.
    Platform::Preferences::DeleteAll();
    Platform::Application::Quit();
}

std::string DevOptionsPopup::ServiceLine() {
    const int64_t id = KavroGM::KavGm::PlayerId();
    // An id of 0 is shown as "none"; 42 would read "Player id: 42".
    return std::string("Service: ") + KavroGM::ToString(KavroGM::KavGm::Status()) +
           "\nPlayer id: " + (id != 0 ? std::to_string(id) : std::string("none"));
}

void DevOptionsPopup::Refresh() {
    auto& data = PlayerData::Instance();
    if (auto* t = _levelText.Get()) t->text = "LEVEL " + std::to_string(data.PlayerLevel());
    ShowSwitch(_soundButton.Get(), _soundText.Get(), "SOUND", Platform::Preferences::GetBool(SoundKey, true));
    ShowSwitch(_vibrationButton.Get(), _vibrationText.Get(), "VIBRATION", data.Vibration());
    if (auto* t = _serviceText.Get()) t->text = ServiceLine();
}

void DevOptionsTrigger::OnPointerDown(Platform::UI::PointerEventData&) {
    _held = true;
    // Unscaled time keeps the press counting while the game's time scale is 0.
    _heldSince = Platform::Time::UnscaledTime();
}

void DevOptionsTrigger::OnPointerUp(Platform::UI::PointerEventData&) { _held = false; }

void DevOptionsTrigger::Update() {
    if (!_held || Platform::Time::UnscaledTime() - _heldSince < LongPressSeconds) return;
    // Cleared before opening, so one press opens the popup once, however long the finger stays
    // down; the next needs a new pointer-down.
    _held = false;
    DevOptionsPopup::Show();
}

// A disabled object may not get the pointer-up, and a press left marked as held would open the
// popup as soon as it is enabled again.
void DevOptionsTrigger::OnDisable() { _held = false; }

void DevOptionsKey::OnEnable() {
    Platform::DeveloperKey::Pressed.Unsubscribe(&DevOptionsKey::OnPressed); // one hook however many
    Platform::DeveloperKey::Pressed.Subscribe(&DevOptionsKey::OnPressed);
}

void DevOptionsKey::OnDisable() { Platform::DeveloperKey::Pressed.Unsubscribe(&DevOptionsKey::OnPressed); }

void DevOptionsKey::OnPressed() { DevOptionsPopup::Show(); }

} // namespace Game::Scripts::Views::Popups
