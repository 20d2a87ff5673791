#pragma once
// A UI text: a string (with the rich-text subset of RichText.h), font size in the element's own
// units, alignment inside its rect, wrapping and overflow. Best fit is not offered.
//
// Measurement uses a fixed advance per glyph (each UTF-8 code point), good enough for layout and
// hit tests without a font; the renderer sets glyphs with the real font metrics.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Color.h"
#include "platform/core/Fields.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RichText.h"

namespace Platform::UI {

enum class TextAnchor : uint8_t {
    UpperLeft, UpperCenter, UpperRight,
    MiddleLeft, MiddleCenter, MiddleRight,
    LowerLeft, LowerCenter, LowerRight,
};
enum class HorizontalWrapMode : uint8_t { Wrap, Overflow };
enum class VerticalWrapMode : uint8_t { Truncate, Overflow };
enum class FontStyle : uint8_t { Normal, Bold };

constexpr std::array<EnumName<TextAnchor>, 9> EnumNames(TextAnchor) {
    return {{{TextAnchor::UpperLeft, "UpperLeft"},
             {TextAnchor::UpperCenter, "UpperCenter"},
             {TextAnchor::UpperRight, "UpperRight"},
             {TextAnchor::MiddleLeft, "MiddleLeft"},
             {TextAnchor::MiddleCenter, "MiddleCenter"},
             {TextAnchor::MiddleRight, "MiddleRight"},
             {TextAnchor::LowerLeft, "LowerLeft"},
             {TextAnchor::LowerCenter, "LowerCenter"},
             {TextAnchor::LowerRight, "LowerRight"}}};
}
constexpr std::array<EnumName<HorizontalWrapMode>, 2> EnumNames(HorizontalWrapMode) {
    return {{{HorizontalWrapMode::Wrap, "Wrap"}, {HorizontalWrapMode::Overflow, "Overflow"}}};
}
constexpr std::array<EnumName<VerticalWrapMode>, 2> EnumNames(VerticalWrapMode) {
    return {{{VerticalWrapMode::Truncate, "Truncate"}, {VerticalWrapMode::Overflow, "Overflow"}}};
}
constexpr std::array<EnumName<FontStyle>, 2> EnumNames(FontStyle) {
    return {{{FontStyle::Normal, "Normal"}, {FontStyle::Bold, "Bold"}}};
}

class Text : public Graphic {
public:
    std::string text;
    int fontSize = 40;
    FontStyle fontStyle = FontStyle::Normal;
    TextAnchor alignment = TextAnchor::UpperLeft;
    Color color = Color::Black();
    // Texts are labels: they let touches through unless told otherwise.
    bool raycastTarget = false;
    bool supportRichText = true;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    float lineSpacing = 1.0f;

    // The text as styled runs (parsed again only after `text` or supportRichText changed).
    const std::vector<TextRun>& Runs() const;
    // The shown characters, markup removed.
    std::string PlainText() const;

    // Measurement in the element's own units.
    static constexpr float AdvancePerEm = 0.55f;
    static constexpr float BoldAdvancePerEm = 0.6f;
    static constexpr float LineHeightPerEm = 1.15f;
    float LineHeight() const;
    // Widest line, breaking only at line feeds.
    float PreferredWidth() const;
    // Height of all lines, wrapped at the rect's width when wrapping is on.
    float PreferredHeight() const;
    // Lines after breaking at line feeds and, when maxWidth > 0, word-wrapping at that width.
    int LineCount(float maxWidth) const;

    Color GraphicColor() const override { return color; }
    bool IsRaycastTarget() const override { return raycastTarget; }

    static void DeclareFields(FieldList<Text>& f);

private:
    mutable std::vector<TextRun> _runs;
    mutable std::string _parsedText;
    mutable bool _parsedRich = true;
    mutable bool _parsed = false;
};

} // namespace Platform::UI
