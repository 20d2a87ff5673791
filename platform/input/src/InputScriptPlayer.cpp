/*
 * Replays a list of timed events as if they came from real input. Each Poll delivers what has
 * become due: pointer events to Input, pause and focus changes to the current engine, key presses
 * to their own handlers. `_next` only moves forward, so an event is delivered at most once. The
 * list must be sorted by time, as InputScript::Parse ensures.
 */
#include "platform/input/InputScriptPlayer.h"

#include "platform/core/Engine.h"
#include "platform/core/Screen.h"
#include "platform/input/BackButton.h"
#include "platform/input/DeveloperKey.h"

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
    // Stops at the first event not yet due. After a long frame several go out in one call, in list
    // order.
    while (_next < _events.size() && _events[_next].time <= unscaledTime + TimeTolerance) {
        const ScriptedPointerEvent& e = _events[_next++];
        switch (e.lifecycle) {
        case ScriptedLifecycle::None: Input::Feed({e.phase, Screen::FromTopLeft(e.topLeft), 0}); break;
        // Without a current engine the event is used up with no effect.
        case ScriptedLifecycle::Pause: if (Engine* engine = Engine::Current()) engine->SetPaused(true); break;
        case ScriptedLifecycle::Resume: if (Engine* engine = Engine::Current()) engine->SetPaused(false); break;
        case ScriptedLifecycle::Focus: if (Engine* engine = Engine::Current()) engine->SetFocused(true); break;
        case ScriptedLifecycle::Unfocus: if (Engine* engine = Engine::Current()) engine->SetFocused(false); break;
        case ScriptedLifecycle::Back: BackButton::Press(); break;
        case ScriptedLifecycle::DeveloperKey: DeveloperKey::Press(); break;
        }
    }
}

} // namespace Platform
