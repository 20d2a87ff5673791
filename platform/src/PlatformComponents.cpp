#include "platform/PlatformComponents.h"

#include "platform/ComponentRegistry.h"
#include "platform/UI/Image.h"

namespace Platform {

void RegisterPlatformComponents() {
    ComponentRegistry::Register<UI::Image>("Image");
}

} // namespace Platform
