#pragma once
// Block capitals for the tile logo map: six rows tall, a space for an empty cell, '#' for a tile.

#include <string>
#include <string_view>

namespace media {

inline constexpr int LOGO_ROWS = 6;

// The map text spelling word, letters one column apart, lines ended by LF.
// Throws std::invalid_argument for a letter the font does not have.
std::string LogoMapText(std::string_view word);

}  // namespace media
