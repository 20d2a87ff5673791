#pragma once
#include <array>
#include <cstdint>

#include "platform/core/Fields.h"

namespace Game::Scripts::Tutorials {

enum class TutorialType : int32_t { Tap = 0, Drag = 1, TapAndHold = 2, Release = 3, TapRepeatedly = 4 };

constexpr std::array<Platform::EnumName<TutorialType>, 5> EnumNames(TutorialType) {
    return {{{TutorialType::Tap, "Tap"},
             {TutorialType::Drag, "Drag"},
             {TutorialType::TapAndHold, "TapAndHold"},
             {TutorialType::Release, "Release"},
             {TutorialType::TapRepeatedly, "TapRepeatedly"}}};
}

// The type's name as scene files write it ("Tap", ...); its number for values outside the enum.
const char* ToString(TutorialType type);

} // namespace Game::Scripts::Tutorials
