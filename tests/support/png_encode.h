#pragma once
// Writes PNG test files of any colour type with libpng, so that the loader is checked against the reference encoder.

#include <png.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vxtest {

struct PngSpec {
    int width = 0;
    int height = 0;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<std::vector<std::uint8_t>> rows;  // packed as the PNG stores them, top row first
    std::vector<png_color> palette;
    std::vector<std::uint8_t> paletteAlpha;  // tRNS of a palette image
    std::optional<png_color_16> transparent;  // tRNS of a grey or RGB image
    std::string text;                         // an ancillary tEXt chunk when not empty
};

std::vector<std::uint8_t> EncodePng(const PngSpec& spec);

// Appends a chunk with a correct CRC.
void AppendChunk(std::vector<std::uint8_t>& png, const char type[4], const std::vector<std::uint8_t>& data);
// A signature, an IHDR claiming width x height RGB8 and an IEND: a header that no pixels follow.
std::vector<std::uint8_t> HeaderOnlyPng(std::uint32_t width, std::uint32_t height);
// The same with an IDAT that holds only the first bytes of a deflate stream, 60 bytes in all: the
// decoder gets as far as reading pixel rows before the data runs out.
std::vector<std::uint8_t> CutShortPng(std::uint32_t width, std::uint32_t height);
// The byte offset of the first chunk of that type, or npos.
std::size_t FindChunk(const std::vector<std::uint8_t>& png, const char type[4]);

}  // namespace vxtest
