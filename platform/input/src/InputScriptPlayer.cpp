#include "platform/input/InputScriptPlayer.h"

#include "platform/core/Screen.h"

namespace Platform {

namespace {
// The frame clock sums float frame times; an event due at 0.5 s must not slip a frame because the
// sum came out a hair short.
constexpr double TimeTolerance = 1e-6;
} // namespace

InputScriptPlayer::InputScriptPlayer(std::vector<ScriptedPointerEvent> events) : _events(std::move(events)) {}

std::shared_ptr<InputScriptPlayer> InputScriptPlayer::Install(std::vector<ScriptedPointerEvent> events) {
    auto player = std::make_shared<InputScriptPlayer>(std::move(events));
    System<InputSystem>().AddSource(player);
    return player;
}

void InputScriptPlayer::Poll(double unscaledTime) {
    while (_next < _events.size() && _events[_next].time <= unscaledTime + TimeTolerance) {
        const ScriptedPointerEvent& e = _events[_next++];
        Input::Feed({e.phase, Screen::FromTopLeft(e.topLeft), 0});
    }
}

} // namespace Platform
