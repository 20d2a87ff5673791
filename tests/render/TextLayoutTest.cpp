// Setting texts with the real DejaVu metrics (no GL needed: the atlas is CPU data).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/FontAtlas.h"
#include "render/TextLayout.h"
#include "support/SkipUnlessStrict.h"

using namespace Platform::UI;

namespace {

// Shares one atlas across the suite through static members, while gtest builds a fresh fixture,
// and so a fresh layout, for each test.
class TextLayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        atlas = new Render::FontAtlas();
        std::string error;
        // On failure the error text is kept and the atlas goes back to null, which is the state
        // SetUp tests for.
        if (!atlas->Load(Render::FontAtlas::DefaultRegular(), Render::FontAtlas::DefaultBold(), error)) {
            loadError = error;
            delete atlas;
            atlas = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete atlas;
        atlas = nullptr;
    }
    void SetUp() override {
        // Lay and the truncation test dereference the atlas, so a test body must not run without
        // one.
        if (!atlas) ROOFSHOT_SKIP_UNLESS_STRICT() << loadError;
    }

    struct Result {
        Render::TextLayoutInfo info;
        std::vector<Render::GlyphQuad> quads;
        // The extents start inverted so that the first quad replaces them. With no quads they stay
        // inverted, so check that quads exist before reading them.
        float minX = std::numeric_limits<float>::max(), maxX = -std::numeric_limits<float>::max();
        float minY = std::numeric_limits<float>::max(), maxY = -std::numeric_limits<float>::max();
    };
    // Parses the rich text into runs, lays them out into the result's quads, then measures the ink
    // from those quads. The default style is 40 units high, which the size and line height checks
    // below rely on.
    Result Lay(std::string_view text, Rect rect, Render::TextStyle style = {}) {
        Result r;
        const auto runs = ParseRichText(text);
        r.info = layout.Layout(*atlas, runs, rect, style, r.quads);
        // Glyph quads carry distance padding; the ink is roughly the padding inside.
        const float pad = Render::FontAtlas::Spread * style.fontSize / Render::FontAtlas::BasePixels;
        // The padding was scaled from atlas pixels to the font size, so it is twice as wide at
        // size 80 as at 40. Taking it off each side leaves the approximate ink box.
        for (const auto& q : r.quads) {
            r.minX = std::min(r.minX, q.min.x + pad);
            r.maxX = std::max(r.maxX, q.max.x - pad);
            r.minY = std::min(r.minY, q.min.y + pad);
            r.maxY = std::max(r.maxY, q.max.y - pad);
        }
        return r;
    }

    static inline Render::FontAtlas* atlas = nullptr;
    static inline std::string loadError;
    Render::TextLayout layout;
};

TEST_F(TextLayoutTest, WrapsAtSpacesInsideTheWidthOrOverflowsOnOneLine) {
    const Rect narrow{0, 0, 300, 1000};
    Result wrapped = Lay("Tap and Hold to Shoot!", narrow);
    EXPECT_GE(wrapped.info.lines, 2);
    EXPECT_LE(wrapped.info.width, 300.0f);
    // The ink edge is an estimate from the padding, hence two units of slack that the measured
    // width does not get.
    EXPECT_LE(wrapped.maxX, 300.0f + 2);
    // The words have 3 + 3 + 4 + 2 + 6 = 18 characters.
    EXPECT_EQ(wrapped.quads.size(), 18u) << "one quad a visible character, none for spaces";

    Render::TextStyle overflow;
    overflow.horizontalOverflow = HorizontalWrapMode::Overflow;
    Result single = Lay("Tap and Hold to Shoot!", narrow, overflow);
    EXPECT_EQ(single.info.lines, 1);
    EXPECT_GT(single.info.width, 300.0f);

    Result broken = Lay("Supercalifragilistic", {0, 0, 150, 1000});
    EXPECT_GE(broken.info.lines, 2) << "a word longer than the line breaks between letters";
    EXPECT_LE(broken.info.width, 150.0f);

    // The empty line between the two adjacent breaks counts too: one, two, empty, four.
    Result lines = Lay("one\ntwo\n\nfour", {0, 0, 1000, 1000});
    EXPECT_EQ(lines.info.lines, 4);
}

TEST_F(TextLayoutTest, AlignsInsideTheRect) {
    const Rect rect{100, 200, 800, 400};
    struct Case {
        TextAnchor anchor;
        float expectX; // where the ink's centre should be
        float expectY;
    };
    // The rect spans x 100 to 900 and y 200 to 600, so its centre is (500, 400). The -1 entries
    // are placeholders: the corner cases compare with the rect's edges instead.
    const Case cases[] = {
        {TextAnchor::MiddleCenter, 500, 400},
        {TextAnchor::UpperLeft, -1, -1},
        {TextAnchor::LowerRight, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.anchor));
        Render::TextStyle style;
        style.alignment = c.anchor;
        Result r = Lay("LEVEL", rect, style);
        ASSERT_FALSE(r.quads.empty());
        if (c.anchor == TextAnchor::MiddleCenter) {
            EXPECT_NEAR((r.minX + r.maxX) / 2, c.expectX, 6);
            // Capitals have no descenders, so their ink does not sit in the middle of the line's
            // height; the vertical tolerance is wider for that.
            EXPECT_NEAR((r.minY + r.maxY) / 2, c.expectY, 12);
        } else if (c.anchor == TextAnchor::UpperLeft) {
            EXPECT_NEAR(r.minX, 100, 6);
            // Y grows upwards: the top edge is 200 + 400 = 600.
            EXPECT_NEAR(r.maxY, 600 - 9, 8) << "capitals start just below the line's ascent";
        } else {
            EXPECT_NEAR(r.maxX, 900, 6);
            // The baseline lies above the rect's bottom edge by the descent, so the ink of
            // capitals must stop short of 200.
            EXPECT_GT(r.minY, 200);
            EXPECT_LT(r.minY, 230);
        }
    }
}

TEST_F(TextLayoutTest, TruncatesLinesThatDoNotFitButAlwaysShowsTheFirst) {
    const std::string five = "1\n2\n3\n4\n5";
    // The height of one line at the default size 40, scaled from the atlas's own pixel size.
    const float line = atlas->LineSkip(false) * 40.0f / Render::FontAtlas::BasePixels;
    // Two and a half lines of height hold two whole lines; the half line is dropped.
    EXPECT_EQ(Lay(five, {0, 0, 500, line * 2.5f}).info.lines, 2);
    Render::TextStyle overflow;
    overflow.verticalOverflow = VerticalWrapMode::Overflow;
    EXPECT_EQ(Lay(five, {0, 0, 500, line * 2.5f}, overflow).info.lines, 5);
    EXPECT_EQ(Lay(five, {0, 0, 500, 1}).info.lines, 1);
    Render::TextStyle spaced;
    spaced.lineSpacing = 2;
    // With double spacing two lines need at most four line heights and a third needs at least
    // five, so 4.5 holds exactly two.
    EXPECT_EQ(Lay(five, {0, 0, 500, line * 4.5f}, spaced).info.lines, 2);
}

TEST_F(TextLayoutTest, BoldRunsAreWiderAndSizeScalesEverything) {
    // Wide enough that nothing wraps, so each width below is that of a single line.
    const Rect wide{0, 0, 5000, 5000};
    const float regular = Lay("Allow now", wide).info.width;
    const float bold = Lay("<b>Allow now</b>", wide).info.width;
    EXPECT_GT(bold, regular * 1.05f);
    const float mixed = Lay("<b>Allow</b> now", wide).info.width;
    EXPECT_GT(mixed, regular);
    EXPECT_LT(mixed, bold);
    Render::TextStyle big;
    big.fontSize = 80;
    EXPECT_NEAR(Lay("Allow now", wide, big).info.width, regular * 2, 0.5f);
    // Tags give no quads. Each quad carries the index of the run it came from, which links it back
    // to that run's colour.
    Result runs = Lay("<color=#FF0000>A</color>B", wide);
    ASSERT_EQ(runs.quads.size(), 2u);
    EXPECT_EQ(runs.quads[0].run, 0u);
    EXPECT_EQ(runs.quads[1].run, 1u);
}

TEST_F(TextLayoutTest, OddInputNeverBreaksIt) {
    const Rect rect{0, 0, 500, 500};
    EXPECT_EQ(Lay("", rect).quads.size(), 0u);
    EXPECT_EQ(Lay("   ", rect).quads.size(), 0u);
    Render::TextStyle none;
    none.fontSize = 0;
    EXPECT_EQ(Lay("text", rect, none).quads.size(), 0u);
    // NaN compares false with everything, so a plain "size <= 0" test would let it through.
    none.fontSize = std::nanf("");
    EXPECT_EQ(Lay("text", rect, none).quads.size(), 0u);
    // The five quads are a, two stray bytes, b, and one for the cut-off three-byte sequence. The
    // literal is split because the b would otherwise be read as another hex digit of the escape.
    EXPECT_EQ(Lay("a\xff\xfe" "b\xe2\x82", rect).quads.size(), 5u) << "bad bytes show as replacement glyphs";
    // A character the font lacks shows as '?'.
    Result missing = Lay("\xF0\x9F\x9A\x97", rect); // U+1F697 (not in DejaVu Sans)
    Result question = Lay("?", rect);
    ASSERT_EQ(missing.quads.size(), 1u);
    // Equal texture corners mean that both quads show the same atlas glyph.
    EXPECT_EQ(missing.quads[0].uvMin, question.quads[0].uvMin);
    EXPECT_LE(Lay("x", {0, 0, 0, 0}).info.lines, 1);
}

TEST(Utf8Test, DecodesAndReplacesMalformedBytes) {
    std::vector<char32_t> out;
    Render::DecodeUtf8("K\xC3\xB6\xE2\x82\xAC\xF0\x9F\x98\x80", out);
    EXPECT_EQ(out, (std::vector<char32_t>{U'K', U'ö', U'€', U'\U0001F600'}));
    // Decodes into the vector that still holds the first result: the expectation passes because
    // the call replaces the contents instead of appending. A lone continuation byte and a lead
    // byte without its tail each become one U+FFFD.
    Render::DecodeUtf8("\x80" "a\xC3", out);
    EXPECT_EQ(out, (std::vector<char32_t>{0xFFFD, U'a', 0xFFFD}));
}

} // namespace
