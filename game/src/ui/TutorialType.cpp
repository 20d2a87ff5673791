/*
 * Turns a tutorial type into its listed name, or into its number when it has none.
 */
#include "game/ui/TutorialType.h"

#include <string>

namespace Game::Scripts::Tutorials {

const char* ToString(TutorialType type) {
    for (const auto& entry : EnumNames(type)) {
        if (entry.value == type) return entry.name.data();
    }
    static thread_local std::string number;
    number = std::to_string(static_cast<int32_t>(type));
    return number.c_str();
}

} // namespace Game::Scripts::Tutorials
