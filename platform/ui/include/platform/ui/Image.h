#pragma once
// A UI image: a coloured rectangle, a picture (sprite) or a rectangle with rounded corners,
// optionally drawn only in part (a fill: horizontal, vertical or radial over 360 degrees).
// Raycasts hit the whole rect whatever the fill.
#include <array>
#include <cstdint>
#include <string>

#include "platform/core/Color.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"

namespace Platform::UI {

enum class ImageType : uint8_t { Simple, Filled };
enum class FillMethod : uint8_t { Horizontal, Vertical, Radial360 };

constexpr std::array<EnumName<ImageType>, 2> EnumNames(ImageType) {
    return {{{ImageType::Simple, "Simple"}, {ImageType::Filled, "Filled"}}};
}
constexpr std::array<EnumName<FillMethod>, 3> EnumNames(FillMethod) {
    return {{{FillMethod::Horizontal, "Horizontal"}, {FillMethod::Vertical, "Vertical"}, {FillMethod::Radial360, "Radial360"}}};
}

// Values of Image::fillOrigin, per fill method.
namespace FillOrigin {
enum Horizontal : int { Left = 0, Right = 1 };
enum Vertical : int { Bottom = 0, Top = 1 };
// Radial360 starts at the bottom, right, top or left edge's middle.
enum Radial : int { RadialBottom = 0, RadialRight = 1, RadialTop = 2, RadialLeft = 3 };
} // namespace FillOrigin

class Image : public Graphic {
public:
    Color color = Color::White();
    bool raycastTarget = true;

    // A picture by resource name; empty draws a plain (or rounded) rectangle in the colour.
    std::string sprite;
    // Corner radius in the element's own units; 0 gives square corners.
    float cornerRadius = 0.0f;
    ImageType type = ImageType::Simple;
    FillMethod fillMethod = FillMethod::Horizontal;
    int fillOrigin = 0; // see FillOrigin
    bool fillClockwise = true;

    // 0 draws nothing, 1 all of it (Filled only). Kept within 0..1; anything else (NaN too) is
    // clamped when set and when read.
    float FillAmount() const;
    void SetFillAmount(float amount);
    // The drawn part of `rect` for horizontal and vertical fills; the whole rect otherwise (a
    // radial fill is a pie the renderer cuts from fillOrigin, fillClockwise and the amount).
    Rect FilledRect(const Rect& rect) const;

    Color GraphicColor() const override { return color; }
    bool IsRaycastTarget() const override { return raycastTarget; }

    static void DeclareFields(FieldList<Image>& f);

private:
    float _fillAmount = 1.0f;
};

} // namespace Platform::UI
