#pragma once
// The rich-text subset of UI texts: <b>…</b> and <color=#RRGGBB>…</color> (or #RRGGBBAA), nested
// freely. Only properly nested pairs take effect; anything else (unknown tags such as <i>, a bad
// colour, a closing tag that does not close the innermost open tag, a tag never closed) is shown
// as the literal text it is.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Color.h"

namespace Platform::UI {

struct TextRun {
    std::string text;
    bool bold = false;
    std::optional<Color> color; // absent: the Text's own colour

    bool operator==(const TextRun&) const = default;
};

// Runs in order; neighbours of the same style are merged and empty runs dropped.
void ParseRichText(std::string_view text, std::vector<TextRun>& runs);
std::vector<TextRun> ParseRichText(std::string_view text);

} // namespace Platform::UI
