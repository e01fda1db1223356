/*
 * Checks the built-in font against the rules its glyphs keep: which codes have one, where ink may
 * fall, which rows capitals and digits span and which bit is which column. InkBounds reduces a
 * glyph to the box around its set pixels, reading each pixel through Ink, and the tests on
 * blankness, margins and height compare the edges of that box. Glyphs are looked up by code and
 * come back as pointers, null for a code that has none.
 */
#include "platform/graphics/font.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Column 0 is bit 7, so a row of 0x60 gives 1 for the shifts by 6 and 5: ink in columns 1 and 2.
bool Ink(const TGlyph& glyph, int row, int column) { return (glyph[row] >> (7 - column)) & 1; }

// Starts inside out, so that the first inked pixel sets all four edges. A glyph without ink keeps
// bottom at -1, which is how the tests tell a blank one.
struct InkBox {
    int top = FONT_HEIGHT, bottom = -1, left = FONT_WIDTH, right = -1;
};

InkBox InkBounds(const TGlyph& glyph)
{
    InkBox box;
    for (int row = 0; row < FONT_HEIGHT; ++row)
        for (int column = 0; column < FONT_WIDTH; ++column)
            if (Ink(glyph, row, column)) {
                box.top = std::min(box.top, row);
                box.bottom = std::max(box.bottom, row);
                box.left = std::min(box.left, column);
                box.right = std::max(box.right, column);
            }
    return box;
}

bool IsCapitalOrDigit(int code) { return (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9'); }

TEST(BuiltinFont, CodesOutside32To127HaveNoGlyph)
{
    for (int code : {-1, 0, 10, 31, 128, 255, 256, 0x263A}) EXPECT_EQ(BuiltinGlyph(code), nullptr) << code;
    for (int code = 32; code <= 127; ++code) EXPECT_NE(BuiltinGlyph(code), nullptr) << code;
}

TEST(BuiltinFont, SpaceIsBlankAndEveryOtherGlyphHasInk)
{
    EXPECT_EQ(InkBounds(*BuiltinGlyph(' ')).bottom, -1);
    for (int code = 33; code <= 127; ++code) EXPECT_GE(InkBounds(*BuiltinGlyph(code)).bottom, 0) << char(code);
}

TEST(BuiltinFont, InkStaysInRows1To12AndColumns1To7)
{
    for (int code = 33; code <= 127; ++code) {
        const InkBox box = InkBounds(*BuiltinGlyph(code));
        SCOPED_TRACE(std::string("code ") + std::to_string(code));
        EXPECT_GE(box.top, 1);
        EXPECT_LE(box.bottom, 12);
        EXPECT_GE(box.left, 1);
        EXPECT_LE(box.right, 7);
    }
}

TEST(BuiltinFont, CapitalsAndDigitsFillRows2To10)
{
    for (int code = 33; code <= 127; ++code) {
        if (!IsCapitalOrDigit(code)) continue;
        const InkBox box = InkBounds(*BuiltinGlyph(code));
        EXPECT_EQ(box.top, 2) << char(code);
        EXPECT_EQ(box.bottom, 10) << char(code);
    }
}

TEST(BuiltinFont, EveryGlyphIsDistinct)
{
    for (int a = 32; a <= 127; ++a)
        for (int b = a + 1; b <= 127; ++b) EXPECT_NE(*BuiltinGlyph(a), *BuiltinGlyph(b)) << char(a) << " " << char(b);
}

TEST(BuiltinFont, Bit7IsTheLeftmostColumn)
{
    // 'L' has its stem on the left and its foot along row 10.
    const TGlyph& l = *BuiltinGlyph('L');
    // 0x60 sets columns 1 and 2, the stem; 0x7F sets columns 1 to 7, the foot.
    EXPECT_EQ(l[2], 0x60);
    EXPECT_EQ(l[10], 0x7F);
    // '/' climbs from the lower left to the upper right.
    const TGlyph& slash = *BuiltinGlyph('/');
    EXPECT_TRUE(Ink(slash, 2, 7));
    EXPECT_FALSE(Ink(slash, 2, 1));
    EXPECT_TRUE(Ink(slash, 10, 1));
    EXPECT_FALSE(Ink(slash, 10, 7));
}

}  // namespace
