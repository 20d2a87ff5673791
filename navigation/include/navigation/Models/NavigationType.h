#pragma once
// Small enumerations of the content model.
#include <array>
#include <cstdint>

#include "platform/core/Fields.h"

namespace KavroNavigation::Models {

// Where a popup request enters the popup manager's wait list: Queue appends it behind everything
// that waits, Stack puts it in front of everything that waits.
enum class NavigationType : uint8_t {
    Queue = 0,
    Stack = 1,
};

// A screen edge for content placed along one. Carried for derived views; the framework itself
// never reads it.
enum class LocationType : uint8_t {
    Bottom = 0,
    Left = 1,
    Top = 2,
    Right = 3,
};

// Names for scene files, so derived views can keep these as editor data.
constexpr std::array<Platform::EnumName<NavigationType>, 2> EnumNames(NavigationType) {
    return {{{NavigationType::Queue, "Queue"}, {NavigationType::Stack, "Stack"}}};
}
constexpr std::array<Platform::EnumName<LocationType>, 4> EnumNames(LocationType) {
    return {{{LocationType::Bottom, "Bottom"},
             {LocationType::Left, "Left"},
             {LocationType::Top, "Top"},
             {LocationType::Right, "Right"}}};
}

} // namespace KavroNavigation::Models
