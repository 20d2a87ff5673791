#include "platform/PlatformComponents.h"

#include "platform/FxComponents.h"
#include "platform/UI/UIComponents.h"

namespace Platform {

void RegisterPlatformComponents() {
    UI::RegisterUIComponents();
    RegisterFxComponents();
}

} // namespace Platform
