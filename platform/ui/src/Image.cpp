/*
 * Registers an image's settings with the field list and works out which part of a rectangle a
 * partly filled image covers. The fill amount is registered as the raw member, which bypasses
 * SetFillAmount, so FillAmount clamps again on reading and FilledRect relies on that.
 */
#include "platform/ui/Image.h"

#include "platform/core/FieldCodec.h"

namespace Platform::UI {

void Image::DeclareFields(FieldList<Image>& f) {
    f.Inherit<Graphic>();
    f.Add("color", &Image::color);
    f.Add("raycastTarget", &Image::raycastTarget);
    f.Add("sprite", &Image::sprite);
    f.Add("cornerRadius", &Image::cornerRadius);
    f.Add("type", &Image::type);
    f.Add("fillMethod", &Image::fillMethod);
    f.Add("fillOrigin", &Image::fillOrigin);
    f.Add("fillClockwise", &Image::fillClockwise);
    f.Add("fillAmount", &Image::_fillAmount);
}

namespace {
float Clamp01(float v) {
    if (!(v >= 0.0f)) return 0.0f; // negatives and NaN
    return v > 1.0f ? 1.0f : v;
}
} // namespace

float Image::FillAmount() const { return Clamp01(_fillAmount); }

void Image::SetFillAmount(float amount) { _fillAmount = Clamp01(amount); }

Rect Image::FilledRect(const Rect& rect) const {
    if (type != ImageType::Filled) return rect;
    const float amount = FillAmount();
    Rect r = rect;
    switch (fillMethod) {
    case FillMethod::Horizontal:
        r.width = rect.width * amount;
        // Keeps the right edge fixed: x 10, width 100 and amount 0.25 give width 25 and x 85,
        // still ending at 110.
        if (fillOrigin == FillOrigin::Right) r.x = rect.x + rect.width - r.width;
        break;
    case FillMethod::Vertical:
        r.height = rect.height * amount;
        if (fillOrigin == FillOrigin::Top) r.y = rect.y + rect.height - r.height;
        break;
    // A sweep is not a rectangle, so the whole rect is returned.
    case FillMethod::Radial360:
        break;
    }
    return r;
}

} // namespace Platform::UI
