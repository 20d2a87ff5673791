#include "game/ui/DevOptionsPopup.h"

#include <algorithm>

#include "game/flow/PlayerData.h"
#include "navigation/Nav.h"
#include "platform/core/Application.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/Time.h"
#include "platform/input/DeveloperKey.h"
#include "platform/os/Preferences.h"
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
const char* OnOff(bool on) { return on ? "ON" : "OFF"; }
} // namespace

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

void DevOptionsPopup::LevelDownClicked() {
    auto& data = PlayerData::Instance();
    data.SetPlayerLevel(std::max(1, data.PlayerLevel() - 1));
    Refresh();
}

void DevOptionsPopup::LevelUpClicked() {
    auto& data = PlayerData::Instance();
    data.SetPlayerLevel(PlayerData::LevelAfter(data.PlayerLevel(), true));
    Refresh();
}

void DevOptionsPopup::SoundClicked() {
    Platform::Preferences::SetBool(SoundKey, !Platform::Preferences::GetBool(SoundKey, true));
    Refresh();
}

void DevOptionsPopup::VibrationClicked() {
    auto& data = PlayerData::Instance();
    data.SetVibration(!data.Vibration());
    Refresh();
}

void DevOptionsPopup::ClearAndQuitClicked() {
    Platform::Preferences::DeleteAll();
    Platform::Application::Quit();
}

std::string DevOptionsPopup::ServiceLine() {
    const int64_t id = KavroGM::KavGm::PlayerId();
    return std::string("Service: ") + KavroGM::ToString(KavroGM::KavGm::Status()) +
           "\nPlayer id: " + (id != 0 ? std::to_string(id) : std::string("none"));
}

void DevOptionsPopup::Refresh() {
    auto& data = PlayerData::Instance();
    if (auto* t = _levelText.Get()) t->text = "LEVEL " + std::to_string(data.PlayerLevel());
    if (auto* t = _soundText.Get()) t->text = std::string("SOUND ") + OnOff(Platform::Preferences::GetBool(SoundKey, true));
    if (auto* t = _vibrationText.Get()) t->text = std::string("VIBRATION ") + OnOff(data.Vibration());
    if (auto* t = _serviceText.Get()) t->text = ServiceLine();
}

void DevOptionsTrigger::OnPointerDown(Platform::UI::PointerEventData&) {
    _held = true;
    _heldSince = Platform::Time::UnscaledTime();
}

void DevOptionsTrigger::OnPointerUp(Platform::UI::PointerEventData&) { _held = false; }

void DevOptionsTrigger::Update() {
    if (!_held || Platform::Time::UnscaledTime() - _heldSince < LongPressSeconds) return;
    _held = false;
    DevOptionsPopup::Show();
}

void DevOptionsTrigger::OnDisable() { _held = false; }

void DevOptionsKey::OnEnable() {
    Platform::DeveloperKey::Pressed.Unsubscribe(&DevOptionsKey::OnPressed); // one hook however many
    Platform::DeveloperKey::Pressed.Subscribe(&DevOptionsKey::OnPressed);
}

void DevOptionsKey::OnDisable() { Platform::DeveloperKey::Pressed.Unsubscribe(&DevOptionsKey::OnPressed); }

void DevOptionsKey::OnPressed() { DevOptionsPopup::Show(); }

} // namespace Game::Scripts::Views::Popups
