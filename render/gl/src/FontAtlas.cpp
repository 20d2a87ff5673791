/*
 * Turns font glyphs into distance fields and packs them into one CPU image, on demand. Get looks a
 * glyph up by code point and weight; on a miss Rasterise renders it at double size, thresholds it
 * to inside and outside, runs Transform2D on both masks, and stores the averaged signed distance
 * where Place found room. The rows it touched are gathered until TakeDirtyRows hands them to
 * whoever uploads the image. Load must succeed before the first Get, since a glyph asked for
 * earlier is cached empty.
 */
#include "render/FontAtlas.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <limits>

#ifndef ROOFSHOT_FONT_DIR
#define ROOFSHOT_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace Render {

namespace {

constexpr int HiScale = 2; // glyphs are rasterised at twice the base size, then sampled down
// Large but finite: the parabola crossing subtracts two of these values, and with real infinities
// that would give NaN.
constexpr double Far = 1e20;

// Squared distance transform of one line (Felzenszwalb and Huttenlocher): d[q] = min over p of
// (q - p)^2 + f[p].
void Transform1D(const double* f, int n, double* d, int* v, double* z) {
    int k = 0;
    v[0] = 0;
    z[0] = -Far;
    z[1] = Far;
    for (int q = 1; q < n; ++q) {
        // Where the parabola from q crosses the last one kept. The divisor is at least 2, so with
        // f between 0 and Far the crossing stays above -Far and k cannot drop below 0 in the loop
        // that follows.
        double s = ((f[q] + q * q) - (f[v[k]] + v[k] * v[k])) / (2.0 * q - 2.0 * v[k]);
        // A crossing at or left of the last parabola's own border means that parabola is nowhere
        // the lowest, so it is dropped and the one before it tried.
        while (s <= z[k]) {
            --k;
            s = ((f[q] + q * q) - (f[v[k]] + v[k] * v[k])) / (2.0 * q - 2.0 * v[k]);
        }
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = Far;
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[k + 1] < q) ++k;
        d[q] = (q - v[k]) * (q - v[k]) + f[v[k]];
    }
}

// Squared distance of every cell to the nearest cell where `feature` is true.
void Transform2D(const std::vector<uint8_t>& feature, int w, int h, std::vector<double>& out) {
    const int n = std::max(w, h);
    std::vector<double> f(static_cast<size_t>(n)), d(static_cast<size_t>(n)), z(static_cast<size_t>(n) + 1);
    std::vector<int> v(static_cast<size_t>(n));
    out.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0);
    for (size_t i = 0; i < out.size(); ++i) out[i] = feature[i] ? 0.0 : Far;
    // Columns first, then rows over the column results. Squared distances add up across the axes,
    // so two line passes give the exact distance in the plane: 3 across and 4 down become 9 + 16 =
    // 25.
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) f[static_cast<size_t>(y)] = out[static_cast<size_t>(y * w + x)];
        Transform1D(f.data(), h, d.data(), v.data(), z.data());
        for (int y = 0; y < h; ++y) out[static_cast<size_t>(y * w + x)] = d[static_cast<size_t>(y)];
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) f[static_cast<size_t>(x)] = out[static_cast<size_t>(y * w + x)];
        Transform1D(f.data(), w, d.data(), v.data(), z.data());
        for (int x = 0; x < w; ++x) out[static_cast<size_t>(y * w + x)] = d[static_cast<size_t>(x)];
    }
}

// The weight sits in the lowest bit, so 'A' (65) is stored under 130 for regular and 131 for bold.
uint64_t Key(char32_t codePoint, bool bold) { return (static_cast<uint64_t>(codePoint) << 1) | (bold ? 1u : 0u); }

} // namespace

struct FontAtlas::Face {
    TTF_Font* font = nullptr;
    float ascent = 0, descent = 0, lineSkip = 0; // base pixels
    ~Face() {
        if (font) TTF_CloseFont(font);
    }
};

FontAtlas::FontAtlas() : _pixels(static_cast<size_t>(Width) * Height, 0) {}

FontAtlas::~FontAtlas() {
    const bool hadFonts = _regular || _bold;
    // Both fonts must be closed while SDL_ttf still runs, so the resets come before TTF_Quit. A
    // failed Load has already reset the faces and quit, and hadFonts keeps that from happening
    // twice.
    _regular.reset();
    _bold.reset();
    if (hadFonts) TTF_Quit();
}

std::filesystem::path FontAtlas::DefaultRegular() { return std::filesystem::path(ROOFSHOT_FONT_DIR) / "DejaVuSans.ttf"; }
std::filesystem::path FontAtlas::DefaultBold() { return std::filesystem::path(ROOFSHOT_FONT_DIR) / "DejaVuSans-Bold.ttf"; }

bool FontAtlas::Load(const std::filesystem::path& regular, const std::filesystem::path& bold, std::string& error) {
    if (_loaded) return true;
    if (TTF_Init() != 0) {
        error = std::string("cannot start SDL_ttf: ") + TTF_GetError();
        return false;
    }
    auto open = [&](const std::filesystem::path& file, std::unique_ptr<Face>& face) {
        face = std::make_unique<Face>();
        // Opened at size 96, twice the base 48; the metrics read below are halved to bring them
        // back to base pixels.
        face->font = TTF_OpenFont(file.c_str(), BasePixels * HiScale);
        if (!face->font) {
            error = "cannot open the font " + file.string() + ": " + TTF_GetError();
            return false;
        }
        TTF_SetFontHinting(face->font, TTF_HINTING_LIGHT);
        face->ascent = static_cast<float>(TTF_FontAscent(face->font)) / HiScale;
        face->descent = static_cast<float>(TTF_FontDescent(face->font)) / HiScale;
        face->lineSkip = static_cast<float>(TTF_FontLineSkip(face->font)) / HiScale;
        return true;
    };
    // The bold file is not tried when the regular one fails, so the error names the first file
    // that could not be opened.
    const bool ok = open(regular, _regular) && open(bold, _bold);
    if (!ok) {
        _regular.reset();
        _bold.reset();
        TTF_Quit();
        return false;
    }
    _loaded = true;
    return true;
}

float FontAtlas::Ascent(bool bold) const { return _loaded ? (bold ? _bold : _regular)->ascent : BasePixels * 0.76f; }
float FontAtlas::Descent(bool bold) const { return _loaded ? (bold ? _bold : _regular)->descent : -BasePixels * 0.24f; }
float FontAtlas::LineSkip(bool bold) const { return _loaded ? (bold ? _bold : _regular)->lineSkip : BasePixels * 1.17f; }

// The returned reference survives later insertions, because an unordered_map does not move its
// elements when it grows. The '?' glyph is copied under the missing code point's key, so the face
// is asked about that code point only once.
const Glyph& FontAtlas::Get(char32_t codePoint, bool bold) {
    const uint64_t key = Key(codePoint, bold);
    if (auto it = _glyphs.find(key); it != _glyphs.end()) return it->second;
    Glyph g;
    if (_loaded) {
        Face& face = bold ? *_bold : *_regular;
        // A code point the face lacks shares the '?' glyph rather than a cell of its own.
        g = codePoint != U'?' && !TTF_GlyphIsProvided32(face.font, codePoint) ? Get(U'?', bold) : Rasterise(face, codePoint);
    }
    return _glyphs.emplace(key, g).first->second;
}

float FontAtlas::Kerning(char32_t left, char32_t right, bool bold) {
    if (!_loaded) return 0;
    Face& face = bold ? *_bold : *_regular;
    return static_cast<float>(TTF_GetFontKerningSizeGlyphs32(face.font, left, right)) / HiScale;
}

std::pair<int, int> FontAtlas::TakeDirtyRows() {
    if (_dirtyMin < 0) return {0, 0};
    // _dirtyMax is one past the last row: a glyph of 40 rows placed at row 1 gives min 1, max 41
    // and the result (1, 40).
    const std::pair<int, int> rows{_dirtyMin, _dirtyMax - _dirtyMin};
    _dirtyMin = _dirtyMax = -1;
    return rows;
}

// Fills the atlas in shelves, left to right, each as high as its tallest glyph. One empty pixel
// stays between neighbours and along the border, so linear filtering does not pick up the glyph
// next door.
bool FontAtlas::Place(int w, int h, int& x, int& y) {
    if (w + 2 > Width || h + 2 > Height) return false;
    // At _shelfX 2020 a glyph 30 wide would need 2051 columns, more than 2048, so it opens a new
    // shelf below. The first check has made sure that it fits on an empty one.
    if (_shelfX + w + 1 > Width) {
        _shelfY += _shelfHeight + 1;
        _shelfX = 1;
        _shelfHeight = 0;
    }
    if (_shelfY + h + 1 > Height) return false;
    x = _shelfX;
    y = _shelfY;
    _shelfX += w + 1;
    _shelfHeight = std::max(_shelfHeight, h);
    return true;
}

Glyph FontAtlas::Rasterise(Face& face, char32_t codePoint) {
    int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
    Glyph g;
    if (TTF_GlyphMetrics32(face.font, codePoint, &minx, &maxx, &miny, &maxy, &advance) != 0) return g;
    g.advance = static_cast<float>(advance) / HiScale;
    const int inkW = maxx - minx, inkH = maxy - miny;
    if (inkW <= 0 || inkH <= 0) return g; // a space
    // Once the atlas is full, new glyphs keep their advance but get no quad, so the text after
    // them still stands in the right place.
    if (_full) return g;

    const SDL_Color white{255, 255, 255, 255};
    SDL_Surface* rendered = TTF_RenderGlyph32_Blended(face.font, codePoint, white);
    if (!rendered) return g;
    SDL_Surface* surface = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(rendered);
    if (!surface) return g;

    // SDL_ttf puts the pen at x = -min(0, minx) and the baseline at y = ascent in the surface.
    const int ascentHi = TTF_FontAscent(face.font);
    // A glyph reaching left of the pen, minx -3, starts in column 0 of the surface; one with minx
    // 4 starts in column 4.
    const int inkLeft = minx - std::min(0, minx);
    const int inkTop = ascentHi - maxy;
    const int pad = Spread * HiScale;
    int hiW = inkW + 2 * pad, hiH = inkH + 2 * pad;
    // Rounded up to whole base pixels: ink 37 wide plus 24 of padding is 61, made 62, which gives
    // 31 atlas columns.
    hiW += hiW % HiScale;
    hiH += hiH % HiScale;

    std::vector<uint8_t> inside(static_cast<size_t>(hiW) * static_cast<size_t>(hiH), 0);
    SDL_LockSurface(surface);
    for (int y = 0; y < hiH; ++y) {
        const int sy = inkTop - pad + y;
        if (sy < 0 || sy >= surface->h) continue;
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) + sy * surface->pitch);
        for (int x = 0; x < hiW; ++x) {
            const int sx = inkLeft - pad + x;
            if (sx < 0 || sx >= surface->w) continue;
            // The top byte of ARGB8888 is alpha; a pixel at least half covered counts as inside.
            inside[static_cast<size_t>(y * hiW + x)] = (row[sx] >> 24) >= 128 ? 1 : 0;
        }
    }
    SDL_UnlockSurface(surface);
    SDL_FreeSurface(surface);

    std::vector<uint8_t> outside(inside.size());
    for (size_t i = 0; i < inside.size(); ++i) outside[i] = inside[i] ? 0 : 1;
    std::vector<double> toInside, toOutside;
    Transform2D(inside, hiW, hiH, toInside);
    Transform2D(outside, hiW, hiH, toOutside);

    const int w = hiW / HiScale, h = hiH / HiScale;
    int ax = 0, ay = 0;
    if (!Place(w, h, ax, ay)) {
        _full = true;
        SDL_Log("FontAtlas: the glyph atlas is full; further glyphs are not drawn");
        return g;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            for (int dy = 0; dy < HiScale; ++dy)
                for (int dx = 0; dx < HiScale; ++dx) {
                    const size_t i = static_cast<size_t>((y * HiScale + dy) * hiW + x * HiScale + dx);
                    // Distances run between pixel centres while the edge lies halfway, hence the
                    // 0.5: the pixels on either side of an edge get +0.5 and -0.5 rather than 1
                    // and -1.
                    sum += inside[i] ? std::sqrt(toOutside[i]) - 0.5 : -(std::sqrt(toInside[i]) - 0.5);
                }
            const double d = sum / (HiScale * HiScale) / HiScale; // base pixels, positive inside
            // The edge maps to 0.5 and Spread pixels to the ends of the range: 3 base pixels
            // inside gives 0.5 + 3/12 = 0.75, stored as 191.
            const double encoded = std::clamp(0.5 + d / (2.0 * Spread), 0.0, 1.0);
            _pixels[static_cast<size_t>(ay + y) * Width + static_cast<size_t>(ax + x)] =
                static_cast<uint8_t>(std::lround(encoded * 255.0));
        }
    _dirtyMin = _dirtyMin < 0 ? ay : std::min(_dirtyMin, ay);
    _dirtyMax = std::max(_dirtyMax, ay + h);

    // The quad covers the padding too: minx 4 gives x0 = (4 - 12) / 2 = -4. The top comes from
    // maxy and the bottom from the rounded height, so a pixel added by rounding falls below or to
    // the right of the ink.
    g.x0 = static_cast<float>(minx - pad) / HiScale;
    g.x1 = g.x0 + static_cast<float>(w);
    g.y1 = static_cast<float>(maxy + pad) / HiScale;
    g.y0 = g.y1 - static_cast<float>(h);
    g.u0 = static_cast<float>(ax) / Width;
    g.u1 = static_cast<float>(ax + w) / Width;
    g.v0 = static_cast<float>(ay) / Height;
    g.v1 = static_cast<float>(ay + h) / Height;
    return g;
}

} // namespace Render
