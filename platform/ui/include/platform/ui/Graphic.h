#pragma once
// Base of the UI elements that draw something (Image, Text). A graphic is drawn and hit by
// raycasts only while it is enabled and its object is active in the hierarchy under a canvas.
// Its rect is its RectTransform's (an object without one covers its parent's rect).
#include "platform/core/Color.h"
#include "platform/core/Component.h"

namespace Platform::UI {

class Canvas;
class RectTransform;

class Graphic : public Component {
public:
    virtual Color GraphicColor() const = 0;
    virtual bool IsRaycastTarget() const = 0;

    RectTransform* GetRectTransform() const;
    // The nearest canvas above (or on) its object.
    Canvas* GetCanvas() const;

    // Multiplies the colour when drawn; set by a Selectable's colour transition.
    const Color& TintColor() const { return _tint; }
    void SetTintColor(const Color& tint) { _tint = tint; }

protected:
    Graphic() = default;

private:
    Color _tint = Color::White();
};

} // namespace Platform::UI
