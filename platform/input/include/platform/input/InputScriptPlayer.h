#pragma once
// Plays a parsed input script into the engine: each frame, every event whose time has come is fed
// in script order, so several events due in one frame are latched in that order.
//
//   auto script = InputScript::Load(path);
//   if (!script.Ok()) { report script.ErrorText(); exit 2; }
//   InputScriptPlayer::Install(std::move(script.events));
#include <memory>
#include <vector>

#include "platform/input/InputScript.h"

namespace Platform {

class InputScriptPlayer final : public PointerSource {
public:
    explicit InputScriptPlayer(std::vector<ScriptedPointerEvent> events);

    // Creates a player and adds it to the running engine's input system.
    static std::shared_ptr<InputScriptPlayer> Install(std::vector<ScriptedPointerEvent> events);

    void Poll(double unscaledTime) override;

    bool Finished() const { return _next >= _events.size(); }
    size_t Played() const { return _next; }
    size_t Remaining() const { return _events.size() - _next; }

private:
    std::vector<ScriptedPointerEvent> _events;
    size_t _next = 0;
};

} // namespace Platform
