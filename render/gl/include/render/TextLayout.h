#pragma once
// Sets a UI text's styled runs into glyph quads inside its rect, in the element's own units (y up):
// line breaks at '\n', word wrap at the rect's width when wrapping is on (a word longer than the
// line breaks between letters), alignment, line spacing, and vertical truncation (lines that do
// not fit are dropped; the first line always shows).
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "platform/ui/RectTransform.h"
#include "platform/ui/RichText.h"
#include "platform/ui/Text.h"

namespace Render {

class FontAtlas;

struct TextStyle {
    float fontSize = 40;
    Platform::UI::TextAnchor alignment = Platform::UI::TextAnchor::UpperLeft;
    Platform::UI::HorizontalWrapMode horizontalOverflow = Platform::UI::HorizontalWrapMode::Wrap;
    Platform::UI::VerticalWrapMode verticalOverflow = Platform::UI::VerticalWrapMode::Truncate;
    float lineSpacing = 1;
    bool bold = false; // every run bold
};

struct GlyphQuad {
    glm::vec2 min{0.0f}, max{0.0f};   // element units
    glm::vec2 uvMin{0.0f}, uvMax{0.0f};
    size_t run = 0;                    // index into the runs
};

struct TextLayoutInfo {
    int lines = 0;
    float width = 0;   // widest line
    float height = 0;  // of the lines shown
};

// Appends to `out` (cleared first); the scratch vectors inside are reused between calls.
class TextLayout {
public:
    TextLayoutInfo Layout(FontAtlas& atlas, std::span<const Platform::UI::TextRun> runs, const Platform::UI::Rect& rect,
                          const TextStyle& style, std::vector<GlyphQuad>& out);

private:
    struct Char {
        char32_t codePoint;
        size_t run;
        bool bold;
        float advance; // element units, kerning with the previous character included
    };
    struct Line {
        size_t first, count;
        float width;
    };
    std::vector<Char> _chars;
    std::vector<Line> _lines;
    std::vector<char32_t> _codePoints;
};

// UTF-8 to code points; malformed bytes become U+FFFD.
void DecodeUtf8(std::string_view text, std::vector<char32_t>& out);

} // namespace Render
