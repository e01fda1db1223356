#pragma once
// The demo's three pictures, drawn analytically with 8 x 8 supersampling for smooth edges.

#include "png_write.h"

namespace media {

// One isometric block of the tile logo: a 32 x 16 diamond top over two shaded sides, 32 x 24.
RgbaImage MakeLogoTile();
// The background diamond, 64 x 32, for a lattice of 64-pixel columns and 16-pixel rows.
RgbaImage MakeBackgroundTile();
// The waveform mark, 6 x 192: transparent above a bright head at row 128, fading below it.
RgbaImage MakeWaveformMark();

inline constexpr int WAVEFORM_HEAD_ROW = 128;

}  // namespace media
