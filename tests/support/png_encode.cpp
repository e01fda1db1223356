/*
 * Builds PNG files in memory by two routes: libpng encodes a whole image from a spec, and small
 * chunk helpers put together files without usable pixels. The libpng route is split between an
 * outer function that owns the vectors and strings and an inner one that libpng may leave in
 * mid-call. The chunk route appends to a single vector, and the cut-short file is the header-only
 * one with its end replaced.
 */
#include "support/png_encode.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace vxtest {

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t size)
{
    // The io pointer is the output vector that Write hands to png_set_write_fn.
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void Flush(png_structp) {}

// libpng leaves this function by longjmp on error, so it holds no object with a destructor.
bool Write(png_structp png, png_infop info, const PngSpec* spec, png_bytep* rows, png_text* text,
           std::vector<std::uint8_t>* out)
{
    // An error in a libpng call below returns here a second time with a nonzero value, so this has
    // to come before them.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, AppendBytes, Flush);
    png_set_IHDR(png, info, spec->width, spec->height, spec->bitDepth, spec->colorType,
                 spec->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec->palette.empty())
        png_set_PLTE(png, info, spec->palette.data(), static_cast<int>(spec->palette.size()));
    if (!spec->paletteAlpha.empty())
        png_set_tRNS(png, info, spec->paletteAlpha.data(), static_cast<int>(spec->paletteAlpha.size()), nullptr);
    if (spec->transparent) png_set_tRNS(png, info, nullptr, 0, &*spec->transparent);
    if (text) png_set_text(png, info, text, 1);
    // Writes the chunks that precede the pixels, so palette, transparency and text must be set on
    // info by now.
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

void PutBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const PngSpec& spec)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng wants pointers to mutable bytes, hence the copy. It reads as many rows and bytes as
    // the header fields imply, so spec.rows must match height, width and format.
    std::vector<std::vector<std::uint8_t>> rowData = spec.rows;
    std::vector<png_bytep> rows;
    for (auto& row : rowData) rows.push_back(row.data());
    std::string key = "Comment";
    std::string value = spec.text;
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = key.data();
    text.text = value.data();
    std::vector<std::uint8_t> out;
    const bool ok = Write(png, info, &spec, rows.data(), spec.text.empty() ? nullptr : &text, &out);
    // Comes before the check of ok, so that the throw leaves no libpng structs behind.
    png_destroy_write_struct(&png, &info);
    if (!ok) throw std::runtime_error("libpng could not write the test image");
    return out;
}

void AppendChunk(std::vector<std::uint8_t>& png, const char type[4], const std::vector<std::uint8_t>& data)
{
    PutBigEndian32(png, static_cast<std::uint32_t>(data.size()));
    // An index, since the inserts may move the buffer. The length field counts the data alone but
    // the CRC covers the type too: for the 13 bytes of an IHDR it runs over 17.
    const std::size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, png.data() + typeAt, static_cast<uInt>(4 + data.size()));
    PutBigEndian32(png, static_cast<std::uint32_t>(crc));
}

std::vector<std::uint8_t> HeaderOnlyPng(std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    PutBigEndian32(ihdr, width);
    PutBigEndian32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, PNG_COLOR_TYPE_RGB, 0, 0, 0});
    AppendChunk(png, "IHDR", ihdr);
    AppendChunk(png, "IEND", {});
    return png;
}

std::vector<std::uint8_t> CutShortPng(std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> png = HeaderOnlyPng(width, height);
    // The signature takes 8 bytes and the IHDR chunk 25, so IEND starts at 33 and the cut leaves
    // just those two. The new IDAT adds 15 bytes and IEND 12, which makes 60.
    png.resize(FindChunk(png, "IEND"));
    AppendChunk(png, "IDAT", {0x78, 0x9C, 0x03});
    AppendChunk(png, "IEND", {});
    return png;
}

std::size_t FindChunk(const std::vector<std::uint8_t>& png, const char type[4])
{
    std::size_t at = 8;
    // A chunk without data still has 12 bytes: length, type and CRC. From the IHDR at 8 with
    // length 13 the next step goes to 33.
    while (at + 12 <= png.size()) {
        const std::uint32_t length = (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) |
                                     (std::uint32_t{png[at + 2]} << 8) | png[at + 3];
        if (std::memcmp(&png[at + 4], type, 4) == 0) return at;
        at += 12 + length;
    }
    return std::string::npos;
}

}  // namespace vxtest
