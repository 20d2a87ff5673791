#pragma once
// Colour helpers: a colour with another alpha, and a text colour that plays through a gradient.
#include <vector>

#include "platform/core/Color.h"
#include "platform/core/Fields.h"
#include "platform/motion/Tween.h"

namespace Platform::UI {
class Text;
}

namespace Game::Scripts::Extensions {

struct GradientColorKey {
    Platform::Color color;
    float time = 0.0f; // 0..1 along the gradient

    static void DeclareFields(Platform::FieldList<GradientColorKey>& f);
};

// Colour keys in ascending time, as designers set them.
struct Gradient {
    std::vector<GradientColorKey> colorKeys;

    static void DeclareFields(Platform::FieldList<Gradient>& f);
};

class ColorExtensions {
public:
    ColorExtensions() = delete;

    static Platform::Color Alpha(const Platform::Color& color, float alpha);
    // A sequence of linear colour tweens on the text that replays the gradient's keys over
    // duration seconds; a first key at time 0 is applied at once. The text is its target.
    static Platform::Sequence DOGradientColor(Platform::UI::Text& target, const Gradient& gradient, float duration);
};

} // namespace Game::Scripts::Extensions
