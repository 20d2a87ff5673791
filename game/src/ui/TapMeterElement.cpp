/*
 * Draws a tap meter: a bar for the reported tap amount and a countdown in whole seconds. The
 * values arrive through the events of CarDriftBehaviour, subscribed in OnEnable and left in
 * OnDisable, while Status switches the graphics on and off and stays subscribed from Awake to
 * OnDestroy.
 */
#include "game/ui/TapMeterElement.h"

#include <cmath>
#include <string>

#include "game/gameplay/CarDriftBehaviour.h"
#include "platform/core/FieldCodec.h"

namespace Game::Scripts::Views::Elements {

void TapMeterElement::DeclareFields(Platform::FieldList<TapMeterElement>& f) {
    f.Add("_meterBar", &TapMeterElement::_meterBar);
    f.Add("_countdownText", &TapMeterElement::_countdownText);
}

void TapMeterElement::Awake() {
    _selfImage = GetComponent<Platform::UI::Image>();
    Status.Subscribe(this, &TapMeterElement::OnStatus);
    _statusSubscribed = true;
}

void TapMeterElement::OnDestroy() {
    // The flag limits this to a subscription that Awake really made.
    if (_statusSubscribed) Status.Unsubscribe(this, &TapMeterElement::OnStatus);
    _statusSubscribed = false;
}

void TapMeterElement::OnEnable() {
    Behaviours::CarDriftBehaviour::TapAmountChanged.Subscribe(this, &TapMeterElement::OnTapAmountChanged);
    Behaviours::CarDriftBehaviour::CountdownChanged.Subscribe(this, &TapMeterElement::OnCountdownChanged);
}

void TapMeterElement::OnDisable() {
    Behaviours::CarDriftBehaviour::TapAmountChanged.Unsubscribe(this, &TapMeterElement::OnTapAmountChanged);
    Behaviours::CarDriftBehaviour::CountdownChanged.Unsubscribe(this, &TapMeterElement::OnCountdownChanged);
}

void TapMeterElement::OnStatus(bool show) {
    // Only the graphics are disabled and the object stays active, so tap and countdown events
    // still update the hidden bar and text.
    if (auto* image = _selfImage.Get()) image->SetEnabled(show);
    if (auto* bar = _meterBar.Get()) bar->SetEnabled(show);
    if (auto* text = _countdownText.Get()) text->SetEnabled(show);
}

void TapMeterElement::OnTapAmountChanged(float amount) {
    // The amount is passed on unscaled, as the fill share itself and not as a number of taps.
    if (auto* bar = _meterBar.Get()) bar->SetFillAmount(amount);
}

void TapMeterElement::OnCountdownChanged(float secondsLeft) {
    Platform::UI::Text* text = _countdownText.Get();
    if (!text) return;
    // 2.4 s left reads "3": the number a player counts down with.
    text->text = secondsLeft > 0.0f ? std::to_string(static_cast<int>(std::ceil(secondsLeft))) : std::string();
}

} // namespace Game::Scripts::Views::Elements
