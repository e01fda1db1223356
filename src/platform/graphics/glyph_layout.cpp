/*
 * Finds the ink of a built-in glyph by scanning its bitmap for set bits.
 */
#include "platform/graphics/glyph_layout.h"

#include <algorithm>

TGlyphBox GlyphInk(int code)
{
    const TGlyph* glyph = BuiltinGlyph(code);
    // Starts inside out, so the first set texel replaces all four edges.
    TGlyphBox ink{FONT_WIDTH, FONT_HEIGHT, 0, 0};
    for (int row = 0; glyph && row < FONT_HEIGHT; ++row) {
        for (int column = 0; column < FONT_WIDTH; ++column) {
            if ((*glyph)[row] & (0x80 >> column)) {
                ink = {std::min(ink.x0, column), std::min(ink.y0, row), std::max(ink.x1, column + 1),
                       std::max(ink.y1, row + 1)};
            }
        }
    }
    return ink.x0 < ink.x1 ? ink : TGlyphBox{};
}
