#pragma once
// Glyphs of DejaVu Sans and DejaVu Sans Bold as signed distance fields in one single-channel
// atlas. Glyphs are rasterised by SDL2_ttf at twice the base size when first asked for, turned
// into distance fields (so one atlas serves every text size and gives outlines for free) and
// kept in a CPU copy that survives a lost GPU context.
//
// Metrics are in base pixels (the size the atlas is cut at), y up from the baseline.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Render {

struct Glyph {
    float advance = 0;
    // The quad around the glyph (distance padding included), relative to the pen on the baseline.
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Its place in the atlas (0..1, v down from the atlas's first row).
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    bool HasQuad() const { return x1 > x0 && y1 > y0; }
};

class FontAtlas {
public:
    static constexpr int BasePixels = 48;
    static constexpr int Spread = 6;      // base pixels of distance on each side of an edge
    static constexpr int Width = 2048;
    static constexpr int Height = 2048;

    FontAtlas();
    ~FontAtlas();
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    // The two faces; false with the reason in `error` when a file cannot be opened.
    bool Load(const std::filesystem::path& regular, const std::filesystem::path& bold, std::string& error);
    bool Loaded() const { return _loaded; }
    // The Debian DejaVu files.
    static std::filesystem::path DefaultRegular();
    static std::filesystem::path DefaultBold();

    // A glyph, rasterised on first use. A code point the face lacks shows as '?'.
    const Glyph& Get(char32_t codePoint, bool bold);
    float Kerning(char32_t left, char32_t right, bool bold);
    float Ascent(bool bold) const;
    float Descent(bool bold) const; // negative
    float LineSkip(bool bold) const;

    // Single-channel pixels, Width x Height, first row first.
    const std::vector<uint8_t>& Pixels() const { return _pixels; }
    // Rows changed since the last call (first, count); count 0 when nothing changed.
    std::pair<int, int> TakeDirtyRows();
    size_t GlyphCount() const { return _glyphs.size(); }
    bool Full() const { return _full; }

private:
    struct Face;
    Glyph Rasterise(Face& face, char32_t codePoint);
    bool Place(int w, int h, int& x, int& y);

    std::unique_ptr<Face> _regular;
    std::unique_ptr<Face> _bold;
    bool _loaded = false;
    std::unordered_map<uint64_t, Glyph> _glyphs;
    std::vector<uint8_t> _pixels;
    int _shelfX = 1, _shelfY = 1, _shelfHeight = 0;
    int _dirtyMin = -1, _dirtyMax = -1;
    bool _full = false;
};

} // namespace Render
