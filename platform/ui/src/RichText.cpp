/*
 * Splits text with bold and colour tags into runs of uniform style. Tokenize cuts the text into
 * literals and recognised tags, a second step pairs the tags with a stack, and a last step walks
 * the tokens while tracking the current style. Tags that find no partner are output as ordinary
 * text, so no input is rejected.
 */
#include "platform/ui/RichText.h"

#include <cstdint>

namespace Platform::UI {

namespace {

enum class TokenKind : uint8_t { Literal, OpenBold, CloseBold, OpenColor, CloseColor };

struct Token {
    TokenKind kind;
    size_t begin, end; // the token's text
    Color color;
    // Set on both tags of a pair; a tag without it is printed as text.
    bool matched = false;
};

bool IsOpen(TokenKind k) { return k == TokenKind::OpenBold || k == TokenKind::OpenColor; }
bool Closes(TokenKind close, TokenKind open) {
    return (close == TokenKind::CloseBold && open == TokenKind::OpenBold) ||
           (close == TokenKind::CloseColor && open == TokenKind::OpenColor);
}

void Tokenize(std::string_view text, std::vector<Token>& tokens) {
    const size_t n = text.size();
    size_t literalStart = 0, i = 0;
    auto flush = [&](size_t end) {
        if (end > literalStart) tokens.push_back({TokenKind::Literal, literalStart, end, {}});
    };
    while (i < n) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < n && text[j] != '<' && text[j] != '>') ++j;
        // In "a<b<b>" the first '<' is passed over and the second one starts the tag.
        if (j >= n || text[j] == '<') { // no tag starts here: a plain '<'
            ++i;
            continue;
        }
        const std::string_view body = text.substr(i + 1, j - i - 1);
        Token tag{TokenKind::Literal, i, j + 1, {}};
        if (body == "b") tag.kind = TokenKind::OpenBold;
        else if (body == "/b") tag.kind = TokenKind::CloseBold;
        else if (body == "/color") tag.kind = TokenKind::CloseColor;
        else if (body.starts_with("color=")) {
            // A colour that does not parse leaves the kind Literal, so the whole tag stays
            // visible.
            if (auto c = Color::FromHex(body.substr(6))) {
                tag.kind = TokenKind::OpenColor;
                tag.color = *c;
            }
        }
        if (tag.kind != TokenKind::Literal) {
            flush(i);
            tokens.push_back(tag);
            literalStart = j + 1;
        }
        i = j + 1; // an unknown tag stays part of the literal text
    }
    flush(n);
}

void Append(std::vector<TextRun>& runs, std::string_view text, bool bold, const std::optional<Color>& color) {
    if (text.empty()) return;
    // Merging equal neighbours keeps an unmatched tag from splitting the text around it into
    // several runs.
    if (!runs.empty() && runs.back().bold == bold && runs.back().color == color) {
        runs.back().text += text;
        return;
    }
    runs.push_back(TextRun{std::string(text), bold, color});
}

} // namespace

void ParseRichText(std::string_view text, std::vector<TextRun>& runs) {
    runs.clear();
    std::vector<Token> tokens;
    Tokenize(text, tokens);

    // Pair tags like brackets; a closing tag that does not close the innermost open one, and an
    // opening tag never closed, stay literal.
    std::vector<size_t> open;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const TokenKind kind = tokens[k].kind;
        if (IsOpen(kind)) {
            // An opening tag that is never closed stays on top and blocks the ones beneath: in
            // "<b>x<color=...>y</b>" the "</b>" meets the colour tag, so all three tags stay
            // literal.
            open.push_back(k);
        } else if (kind != TokenKind::Literal && !open.empty() && Closes(kind, tokens[open.back()].kind)) {
            tokens[k].matched = tokens[open.back()].matched = true;
            open.pop_back();
        }
    }

    int boldDepth = 0;
    // A stack, so that closing an inner colour brings back the outer one.
    std::vector<Color> colors;
    for (const Token& t : tokens) {
        if (t.kind == TokenKind::Literal || !t.matched) {
            Append(runs, text.substr(t.begin, t.end - t.begin), boldDepth > 0,
                   colors.empty() ? std::nullopt : std::optional<Color>(colors.back()));
            continue;
        }
        switch (t.kind) {
        case TokenKind::OpenBold: ++boldDepth; break;
        case TokenKind::CloseBold: --boldDepth; break;
        case TokenKind::OpenColor: colors.push_back(t.color); break;
        // Never empty here, because only matched tags get this far and each closing one follows
        // its opening one.
        case TokenKind::CloseColor: colors.pop_back(); break;
        case TokenKind::Literal: break;
        }
    }
}

std::vector<TextRun> ParseRichText(std::string_view text) {
    std::vector<TextRun> runs;
    ParseRichText(text, runs);
    return runs;
}

} // namespace Platform::UI
