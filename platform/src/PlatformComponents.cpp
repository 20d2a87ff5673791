#include "platform/PlatformComponents.h"

#include "platform/UI/UIComponents.h"

namespace Platform {

void RegisterPlatformComponents() {
    UI::RegisterUIComponents();
}

} // namespace Platform
