#pragma once
// Writing frames out as PNG files.

#include <cstdint>
#include <string>
#include <string_view>

// Writes 8-bit RGB rows, top row first, as a PNG. Fast compression: frames are written by the
// hundred. On failure returns false and says why in reason.
bool SavePNGRGB(std::string_view path, const std::uint8_t* rgb, int width, int height,
                std::string* reason = nullptr);
