/*
 * Turns a text into styled runs and estimates its width, line count and height from fixed advances
 * per em, without consulting a font. Runs parses on demand and the measuring methods walk its
 * result glyph by glyph. PreferredHeight takes its wrapping width from the element's resolved
 * layout.
 */
#include "platform/ui/Text.h"

#include <algorithm>

#include "CanvasLayout.h"
#include "platform/core/FieldCodec.h"

namespace Platform::UI {

void Text::DeclareFields(FieldList<Text>& f) {
    f.Inherit<Graphic>();
    f.Add("text", &Text::text);
    f.Add("fontSize", &Text::fontSize);
    f.Add("fontStyle", &Text::fontStyle);
    f.Add("alignment", &Text::alignment);
    f.Add("color", &Text::color);
    f.Add("raycastTarget", &Text::raycastTarget);
    f.Add("supportRichText", &Text::supportRichText);
    f.Add("horizontalOverflow", &Text::horizontalOverflow);
    f.Add("verticalOverflow", &Text::verticalOverflow);
    f.Add("lineSpacing", &Text::lineSpacing);
}

namespace {

// UTF-8 bytes of the form 10xxxxxx continue a code point. For the bytes C3 A9 only C3 counts,
// giving one advance.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Walks the glyphs of the runs: one per UTF-8 code point, with its advance.
template <class F>
void ForEachGlyph(const std::vector<TextRun>& runs, const Text& t, F&& glyph) {
    const float em = static_cast<float>(std::max(t.fontSize, 0));
    for (const TextRun& run : runs) {
        const bool bold = run.bold || t.fontStyle == FontStyle::Bold;
        const float advance = em * (bold ? Text::BoldAdvancePerEm : Text::AdvancePerEm);
        for (char c : run.text)
            if (!IsContinuationByte(c)) glyph(c, advance);
    }
}

} // namespace

const std::vector<TextRun>& Text::Runs() const {
    // The cache depends on the text and the rich-text flag alone; size and style are read while
    // measuring, so changing them needs no new parse. The returned reference shows new contents
    // after a later reparse.
    if (!_parsed || _parsedRich != supportRichText || _parsedText != text) {
        if (supportRichText) {
            ParseRichText(text, _runs);
        } else {
            _runs.clear();
            if (!text.empty()) _runs.push_back(TextRun{text, false, std::nullopt});
        }
        _parsedText = text;
        _parsedRich = supportRichText;
        _parsed = true;
    }
    return _runs;
}

std::string Text::PlainText() const {
    std::string plain;
    for (const TextRun& run : Runs()) plain += run.text;
    return plain;
}

float Text::LineHeight() const { return static_cast<float>(std::max(fontSize, 0)) * LineHeightPerEm * lineSpacing; }

// Measures unwrapped lines, split only at newlines; trailing spaces count.
float Text::PreferredWidth() const {
    float widest = 0, line = 0;
    ForEachGlyph(Runs(), *this, [&](char c, float advance) {
        if (c == '\n') {
            line = 0;
            return;
        }
        line += advance;
        widest = std::max(widest, line);
    });
    return widest;
}

// Empty text has 0 lines, and a trailing newline opens another. With advance 10 and maxWidth 50,
// "aa bbb" reaches 50 at the second b; the third would make 60, so a second line starts with the
// 20 already used by "bb" and ends at 30.
int Text::LineCount(float maxWidth) const {
    int lines = 0;
    float lineWidth = 0, wordWidth = 0;
    ForEachGlyph(Runs(), *this, [&](char c, float advance) {
        if (lines == 0) lines = 1;
        if (c == '\n') {
            ++lines;
            lineWidth = wordWidth = 0;
            return;
        }
        if (c == ' ') { // spaces may hang over the edge
            lineWidth += advance;
            wordWidth = 0;
            return;
        }
        // A maxWidth of 0 turns wrapping off. Requiring lineWidth above 0 lets a glyph wider than
        // the limit stand on its line instead of adding an empty one.
        if (maxWidth > 0 && lineWidth > 0 && lineWidth + advance > maxWidth) {
            ++lines;
            // Carry the word begun on this line over, unless it fills the line alone.
            lineWidth = wordWidth < lineWidth ? wordWidth : 0;
            // A word that filled the whole line is broken here, so its count restarts with the new
            // line.
            if (lineWidth == 0) wordWidth = 0;
        }
        lineWidth += advance;
        wordWidth += advance;
    });
    return lines;
}

float Text::PreferredHeight() const {
    float width = 0;
    if (horizontalOverflow == HorizontalWrapMode::Wrap) width = Detail::ResolveLayout(GetTransform()).rect.width;
    return static_cast<float>(LineCount(width)) * LineHeight();
}

} // namespace Platform::UI
