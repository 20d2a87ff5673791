/*
 * Numbers a level's phases and pairs each with its text name.
 */
#pragma once
#include <array>
#include <cstdint>

#include "platform/core/Fields.h"

namespace Game::Scripts::Controllers {

enum class Phase : int32_t { Moving = 0, Shooting = 1, Drifting = 2, Crushing = 3 };

// The unnamed argument only selects the overload by type; a fifth phase needs its own pair and
// array size 5.
constexpr std::array<Platform::EnumName<Phase>, 4> EnumNames(Phase) {
    return {{{Phase::Moving, "Moving"}, {Phase::Shooting, "Shooting"}, {Phase::Drifting, "Drifting"}, {Phase::Crushing, "Crushing"}}};
}

} // namespace Game::Scripts::Controllers
