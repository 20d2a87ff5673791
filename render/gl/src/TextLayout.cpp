/*
 * Turns runs of UTF-8 text into glyph quads placed inside a rectangle. Layout first decodes the
 * runs into one list of characters with scaled advances, then cuts that list into lines, and last
 * walks the lines with a pen to emit quads. Lines are index ranges into _chars, so the list must
 * not change once they are made. The y axis points up: lines go down from `top`.
 */
#include "render/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/FontAtlas.h"

namespace Render {

using Platform::UI::TextAnchor;

// A broken sequence yields U+FFFD instead of stopping the text. The lead byte gives the top bits
// and each further byte six more: E2 82 AC goes 0x2, 0x82, 0x20AC, the euro sign.
void DecodeUtf8(std::string_view text, std::vector<char32_t>& out) {
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // i + extra is the index of the sequence's last byte; for plain ASCII extra is 0, so the
        // test cannot hold.
        if (i + static_cast<size_t>(extra) >= text.size()) { // cut off at the end
            out.push_back(0xFFFD);
            break;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            // Only the lead byte is skipped: the byte that broke the sequence may itself start a
            // valid character.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
}

TextLayoutInfo TextLayout::Layout(FontAtlas& atlas, std::span<const Platform::UI::TextRun> runs,
                                  const Platform::UI::Rect& rect, const TextStyle& style, std::vector<GlyphQuad>& out) {
    out.clear();
    _chars.clear();
    _lines.clear();
    TextLayoutInfo info;
    // Written as a negation so that NaN is refused as well; the result then has no lines and no
    // quads.
    if (!(style.fontSize > 0) || !std::isfinite(style.fontSize)) return info;
    const float scale = style.fontSize / static_cast<float>(FontAtlas::BasePixels);

    // Characters with their advances; kerning (only between characters of the same face) is added
    // where they are placed.
    for (size_t r = 0; r < runs.size(); ++r) {
        const bool bold = style.bold || runs[r].bold;
        DecodeUtf8(runs[r].text, _codePoints);
        for (char32_t cp : _codePoints) {
            if (cp == U'\r') continue;
            const float advance = cp == U'\n' ? 0.0f : atlas.Get(cp, bold).advance * scale;
            _chars.push_back({cp, r, bold, advance});
        }
    }

    // The gap before character i, as an addition to its advance. Measuring and placing both use
    // it, so a line is drawn as wide as it was measured.
    auto kern = [&](size_t i) -> float {
        if (i == 0) return 0;
        const Char& a = _chars[i - 1];
        const Char& b = _chars[i];
        if (a.bold != b.bold || a.codePoint == U'\n' || b.codePoint == U'\n') return 0;
        return atlas.Kerning(a.codePoint, b.codePoint, b.bold) * scale;
    };

    // Lines.
    const bool wrap = style.horizontalOverflow == Platform::UI::HorizontalWrapMode::Wrap && rect.width > 0;
    // The small slack keeps text that exactly fills the rectangle from wrapping through rounding;
    // infinity switches wrapping off without a second loop.
    const float limit = wrap ? rect.width + 1e-3f : std::numeric_limits<float>::infinity();
    size_t lineStart = 0;
    float width = 0;
    size_t lastSpace = SIZE_MAX;
    auto widthOf = [&](size_t first, size_t end) {
        float w = 0;
        for (size_t i = first; i < end; ++i) w += _chars[i].advance + (i > first ? kern(i) : 0);
        return w;
    };
    // Trailing spaces stay in the line's range but not in its width, so centred and right-aligned
    // lines line up by their visible text.
    auto pushLine = [&](size_t first, size_t end) {
        size_t trimmed = end;
        while (trimmed > first && _chars[trimmed - 1].codePoint == U' ') --trimmed;
        _lines.push_back({first, end - first, widthOf(first, trimmed)});
    };
    for (size_t i = 0; i < _chars.size(); ++i) {
        const Char& c = _chars[i];
        if (c.codePoint == U'\n') {
            pushLine(lineStart, i);
            lineStart = i + 1;
            width = 0;
            lastSpace = SIZE_MAX;
            continue;
        }
        const float step = c.advance + (i > lineStart ? kern(i) : 0);
        // A space never starts a new line, it may hang over the edge. Requiring i > lineStart
        // leaves at least one character on each wrapped line, even when the rectangle is narrower
        // than a glyph.
        if (c.codePoint != U' ' && i > lineStart && width + step > limit) {
            if (lastSpace != SIZE_MAX && lastSpace >= lineStart) {
                // The space at the break belongs to neither line. In "ab cd" with d too wide, the
                // lines are characters 0-1 and 3-4.
                pushLine(lineStart, lastSpace);
                lineStart = lastSpace + 1;
            } else {
                // No space to break at: the word itself is split before this character.
                pushLine(lineStart, i);
                lineStart = i;
            }
            lastSpace = SIZE_MAX;
            // Character i is already on the new line and is not visited again, so the width is
            // measured afresh up to and including it, without kerning at the line's start.
            width = widthOf(lineStart, i) + (i > lineStart ? c.advance + kern(i) : c.advance);
            continue;
        }
        if (c.codePoint == U' ') lastSpace = i;
        width += step;
    }
    // Runs for empty text and after a final newline too, giving an empty line that still takes up
    // height.
    pushLine(lineStart, _chars.size());

    const float lineHeight = atlas.LineSkip(false) * scale * std::max(style.lineSpacing, 0.0f);
    size_t shown = _lines.size();
    if (style.verticalOverflow == Platform::UI::VerticalWrapMode::Truncate && lineHeight > 0) {
        // Height 50 with lines of 20 fits 2. The first line is kept even when it does not fit.
        const auto fit = static_cast<size_t>(std::floor((rect.height + 1e-3f) / lineHeight));
        shown = std::min(shown, std::max<size_t>(1, fit));
    }
    const float blockHeight = static_cast<float>(shown) * lineHeight;

    const int anchor = static_cast<int>(style.alignment);
    // Relies on the anchors being numbered row by row, three to a row: 5 gives column 2, row 1,
    // which is right and middle.
    const int column = anchor % 3, row = anchor / 3; // 0 left/upper, 1 centre/middle, 2 right/lower
    float top = rect.y + rect.height;
    if (row == 1) top = rect.y + rect.height * 0.5f + blockHeight * 0.5f;
    else if (row == 2) top = rect.y + blockHeight;
    const float ascent = atlas.Ascent(false) * scale;

    info.lines = static_cast<int>(shown);
    info.height = blockHeight;
    for (size_t l = 0; l < shown; ++l) {
        const Line& line = _lines[l];
        info.width = std::max(info.width, line.width);
        float pen = rect.x;
        if (column == 1) pen = rect.x + (rect.width - line.width) * 0.5f;
        else if (column == 2) pen = rect.x + rect.width - line.width;
        // With top 100, line height 20 and ascent 15, the second line's baseline is at 100 - 20 -
        // 15 = 65.
        const float baseline = top - static_cast<float>(l) * lineHeight - ascent;
        for (size_t i = line.first; i < line.first + line.count; ++i) {
            const Char& c = _chars[i];
            if (i > line.first) pen += kern(i);
            const Glyph& g = atlas.Get(c.codePoint, c.bold);
            if (g.HasQuad()) {
                GlyphQuad q;
                q.min = {pen + g.x0 * scale, baseline + g.y0 * scale};
                q.max = {pen + g.x1 * scale, baseline + g.y1 * scale};
                q.uvMin = {g.u0, g.v1}; // bottom of the quad: the glyph cell's last row
                q.uvMax = {g.u1, g.v0};
                q.run = c.run;
                out.push_back(q);
            }
            pen += c.advance;
        }
    }
    return info;
}

} // namespace Render
