#pragma once
// The built-in fixed-pitch 8 x 16 font, codes 32 ... 127.

#include <array>
#include <cstdint>

inline constexpr int FONT_WIDTH = 8;
inline constexpr int FONT_HEIGHT = 16;
inline constexpr int FONT_FIRST_CODE = 32;
inline constexpr int FONT_LAST_CODE = 127;

using TGlyph = std::array<std::uint8_t, FONT_HEIGHT>;  // one byte per row; bit 7 = column 0

// The glyph of a code 32 ... 127, or nullptr for any other code (which draws nothing).
const TGlyph* BuiltinGlyph(int code);
