#pragma once
// The program's icon: the letter V of the built-in font, each of its pixels a block in the tile
// logo's colours over a dark rounded square. Every size is drawn on whole pixels of its own, so
// that even 16 x 16 stays sharp instead of being a blurred reduction of a large one.

#include "png_write.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace media {

// The sizes that desktops ask for, all of them in the Windows icon.
inline constexpr int ICON_SIZES[] = {16, 24, 32, 48, 64, 128, 256};
// The window's own icon (X11 and Windows scale it for the task bar and Alt-Tab), the browser
// tab's, and the one beside the desktop entry.
inline constexpr int WINDOW_ICON_SIZE = 64;
inline constexpr int FAVICON_SIZE = 32;
inline constexpr int DESKTOP_ICON_SIZE = 256;

RgbaImage MakeIcon(int size);
// A Windows .ico of every size in ICON_SIZES, each entry a PNG.
std::vector<std::uint8_t> IconFile();
// C++ text for an array initialiser of the bytes, with a heading line that says what made it.
std::string ByteArraySource(std::span<const std::uint8_t> bytes);

}  // namespace media
