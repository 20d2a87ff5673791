#pragma once

namespace Platform::UI {

// Registers the canvas UI's component types with the scene loader: "RectTransform", "Canvas",
// "CanvasGroup", "Image", "Text", "Button".
void RegisterUIComponents();

} // namespace Platform::UI
