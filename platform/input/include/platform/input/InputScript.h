#pragma once
// Scripted pointer input (--input-script): one event a line,
//
//   <seconds> <down|move|up> <x> <y>
//
// seconds of unscaled time since start, x and y in screen pixels from the TOP-LEFT corner (as a
// window reports them; the player converts to screen points). '#' starts a comment; blank lines
// are skipped. Times never go backwards; a down needs the pointer up and an up needs it down.
// The application's lifecycle may be scripted too, one change a line:
//
//   <seconds> <pause|resume|focus|unfocus>
//
// (going to the background and back, losing and regaining focus), so headless runs see them, and
// so may the keys the game reads:
//
//   <seconds> <back|f1>
//
// (the back action, Escape on a desktop; the developer key).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "platform/input/Input.h"

namespace Platform {

// Not a pointer event: a lifecycle change or a key press.
enum class ScriptedLifecycle { None, Pause, Resume, Focus, Unfocus, Back, DeveloperKey };

struct ScriptedPointerEvent {
    double time = 0;
    PointerPhase phase = PointerPhase::Move;
    glm::vec2 topLeft{0.0f}; // as written in the script
    int line = 0;            // 1-based line of the script
    // Not None: a lifecycle change instead of a pointer event (phase and position unused).
    ScriptedLifecycle lifecycle = ScriptedLifecycle::None;

    bool operator==(const ScriptedPointerEvent&) const = default;
};

struct InputScript {
    std::vector<ScriptedPointerEvent> events;
    // "<source>:<line>: <problem>", one per bad line, in line order. Any error makes the script
    // unusable: its events are then left empty, so a half-read script never plays.
    std::vector<std::string> errors;

    bool Ok() const { return errors.empty(); }
    // All errors, one a line.
    std::string ErrorText() const;

    static InputScript Parse(std::string_view text, std::string_view sourceName = "input script");
    // Reads and parses a file; an unreadable file is one error naming it.
    static InputScript Load(const std::filesystem::path& path);
};

} // namespace Platform
