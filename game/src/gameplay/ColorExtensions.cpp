/*
 * Gives text an animated colour gradient by chaining one linear colour tween per key, with key
 * times read as fractions of the total duration.
 */
#include "game/gameplay/ColorExtensions.h"

#include <algorithm>

#include "platform/core/FieldCodec.h"
#include "platform/ui/Text.h"

namespace Game::Scripts::Extensions {

void GradientColorKey::DeclareFields(Platform::FieldList<GradientColorKey>& f) {
    f.Add("color", &GradientColorKey::color);
    f.Add("time", &GradientColorKey::time);
}

void Gradient::DeclareFields(Platform::FieldList<Gradient>& f) {
    f.Add("colorKeys", &Gradient::colorKeys);
}

Platform::Color ColorExtensions::Alpha(const Platform::Color& color, float alpha) { return color.WithAlpha(alpha); }

Platform::Sequence ColorExtensions::DOGradientColor(Platform::UI::Text& target, const Gradient& gradient, float duration) {
    Platform::Sequence sequence = Platform::Tweens::Sequence();
    const auto& keys = gradient.colorKeys;
    float appended = 0.0f;
    for (size_t i = 0; i < keys.size(); ++i) {
        const GradientColorKey& key = keys[i];
        // A first key at time zero is applied while the sequence is being built, not when it
        // plays. If it is the sole key, the returned sequence is empty.
        if (i == 0 && key.time <= 0.0f) {
            target.color = key.color;
            continue;
        }
        float seconds;
        // With keys at 0, 0.4 and 0.8 and a duration of 2, the middle tween lasts 0.8 seconds and
        // the last one the remaining 1.2, so the whole still fills 2 seconds.
        if (i == 0) seconds = key.time * duration;
        else if (i + 1 == keys.size()) seconds = duration - appended; // the last key takes what is left
        else seconds = (key.time - keys[i - 1].time) * duration;
        seconds = std::max(seconds, 0.0f); // keys out of order must not make a negative tween
        sequence.Append(Platform::DOColor(target, key.color, seconds).SetEase(Platform::Ease::Linear));
        // The clamped length is what gets counted, so the last key's remainder matches what the
        // sequence really holds.
        appended += seconds;
    }
    sequence.SetTarget(&target);
    return sequence;
}

} // namespace Game::Scripts::Extensions
