/*
 * Ties the concrete UI component types to the names the scene loader knows them by; the bases
 * Graphic and Selectable get no entry.
 */
#include "platform/UI/UIComponents.h"

#include "platform/ComponentRegistry.h"
#include "platform/UI/Button.h"
#include "platform/UI/Canvas.h"
#include "platform/UI/CanvasGroup.h"
#include "platform/UI/Image.h"
#include "platform/UI/RectTransform.h"
#include "platform/UI/Text.h"

namespace Platform::UI {

void RegisterUIComponents() {
    // The string, not the C++ class name, is the key.
    ComponentRegistry::Register<RectTransform>("RectTransform");
    ComponentRegistry::Register<Canvas>("Canvas");
    ComponentRegistry::Register<CanvasGroup>("CanvasGroup");
    ComponentRegistry::Register<Image>("Image");
    ComponentRegistry::Register<Text>("Text");
    ComponentRegistry::Register<Button>("Button");
}

} // namespace Platform::UI
