#pragma once
// Text laid out in the built-in font, for the drivers that draw it and for anyone who needs to
// know where its ink lands: one cell of FONT_WIDTH x FONT_HEIGHT texels per character, each texel
// scale pixels, and codes outside the font skipped without advancing.

#include "platform/graphics/draw2d.h"
#include "platform/graphics/font.h"

#include <string_view>

// A box of a glyph's texels, [x0, x1) x [y0, y1) in its cell; empty (x0 == x1) when blank.
struct TGlyphBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The box around the ink of a code's glyph.
TGlyphBox GlyphInk(int code);

// One character as laid out: its code and the window position of its cell's top-left corner.
struct TGlyphCell {
    int code;
    float x, y;
};

// Calls place(TGlyphCell) for each character of text drawn at (x, y) in the state's origin and
// scale, from left to right.
template <class Place>
void LayOutText(std::string_view text, float x, float y, const TDraw2DGraphics& state, Place&& place)
{
    const float advance = FONT_WIDTH * state.scale_x;
    const float top = y + state.origin_y;
    int drawn = 0;
    for (const char c : text) {
        const int code = static_cast<unsigned char>(c);
        if (code < FONT_FIRST_CODE || code > FONT_LAST_CODE) {
            continue;
        }
        // Summed in double, so that a long line's cells keep their pitch to the last one.
        const float left = static_cast<float>(x + static_cast<double>(drawn) * advance) + state.origin_x;
        ++drawn;
        place(TGlyphCell{code, left, top});
    }
}
