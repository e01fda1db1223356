/*
 * Decodes PNG data into RGBA8 images and finds the box around an image's visible pixels. A load
 * checks the signature and the size in the header before libpng reads the layout and then the
 * rows. Failures go through Fail into reason and come back as null. The decoding state lives in
 * Decode, outside the two functions that libpng may leave by a jump.
 */
#include "platform/graphics/image.h"

#include "platform/system/fail.h"
#include "platform/system/paths.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint32_t MAX_SIDE = 16384;
// 67,108,864 pixels, a quarter of a square of the longest sides: an image 16384 wide may be at
// most 4096 high.
constexpr std::uint64_t MAX_PIXELS = std::uint64_t{64} << 20;
constexpr std::size_t SIGNATURE_SIZE = 8;
// Deflate inflates at most about 1032-fold and no pixel layout grows more than 32-fold into RGBA8
// (1 bit to 32): a file of n bytes backs at most n times this many bytes of pixels, which bounds
// the first reservation.
constexpr std::uint64_t MAX_GROWTH = 1032 * 32;

// The sides are tested first, and the product is taken in 64 bits, so it cannot wrap.
bool SizeAllowed(std::uint64_t width, std::uint64_t height)
{
    return width <= MAX_SIDE && height <= MAX_SIDE && width * height <= MAX_PIXELS;
}

std::string TooLargeReason(std::uint64_t width, std::uint64_t height)
{
    return "image too large (" + std::to_string(width) + " x " + std::to_string(height) +
           " pixels; at most 16384 per side and 64 Mi pixels)";
}

// Each byte is widened before its shift, since a plain int could overflow at 24 bits. Bytes 0, 0,
// 1, 0 give 256.
std::uint32_t BigEndian32(const std::uint8_t* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

// The header leads every PNG, so a hostile size claim is refused before libpng sees it.
bool HeaderClaimsTooMuch(const std::uint8_t* data, std::size_t size, std::string* reason)
{
    // After the signature come 4 bytes each of chunk length, type, width and height, so both sides
    // are there from 24 bytes on.
    constexpr std::size_t IHDR_SIZE_END = SIGNATURE_SIZE + 16;
    // False means only that no excessive claim was found; a short or malformed header goes on to
    // libpng, which reports it.
    if (size < IHDR_SIZE_END || std::memcmp(data + SIGNATURE_SIZE + 4, "IHDR", 4) != 0) return false;
    const std::uint32_t width = BigEndian32(data + SIGNATURE_SIZE + 8);
    const std::uint32_t height = BigEndian32(data + SIGNATURE_SIZE + 12);
    if (SizeAllowed(width, height)) return false;
    *reason = TooLargeReason(width, height);
    return true;
}

// Borrows the data, which must outlive the decoding; pos never exceeds size.
struct MemoryReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

// Filled by the error callback, read after libpng has jumped back.
struct ErrorSink {
    char text[256];
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // Subtracting cannot wrap because pos stays within size, and png_error does not return, so
    // nothing is copied past the end.
    if (count > reader->size - reader->pos) png_error(png, "unexpected end of data");
    std::memcpy(out, reader->data + reader->pos, count);
    reader->pos += count;
}

[[noreturn]] void OnPngError(png_structp png, png_const_charp message)
{
    auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
    // Copied because the message need not outlive the jump; a longer one is cut to 255 characters.
    std::snprintf(sink->text, sizeof sink->text, "%s", message);
    png_longjmp(png, 1);
}

// Warnings concern recoverable oddities (unknown chunks, odd gamma); they are not worth a line on stderr.
void OnPngWarning(png_structp, png_const_charp) {}

class PngReadHandles {
public:
    // libpng keeps the address of sink, so the sink must outlive the handles; Decode declares it
    // first.
    explicit PngReadHandles(ErrorSink& sink)
        : png(png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning)),
          info(png ? png_create_info_struct(png) : nullptr)
    {
    }
    ~PngReadHandles() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    PngReadHandles(const PngReadHandles&) = delete;
    PngReadHandles& operator=(const PngReadHandles&) = delete;

    bool Valid() const { return png && info; }

    // Must stay declared before info, which is created from it: members are initialised in this
    // order.
    png_structp png;
    png_infop info;
};

// Sides and alpha describe the file, while rowBytes is the row size after conversion to RGBA8.
// passes is 7 for an interlaced image, else 1.
struct PngLayout {
    png_uint_32 width;
    png_uint_32 height;
    bool hasAlpha;
    bool interlaced;
    int passes;
    png_size_t rowBytes;
};

// Decoded rows land in pixels, which grows only as rows arrive, so a size that the header claims
// costs nothing until the data is there.
struct RowSink {
    std::vector<std::uint8_t>& pixels;
    std::size_t rowBytes;
    std::size_t totalBytes;

    // The pointer holds only until a later call grows the vector.
    png_bytep Row(png_uint_32 y)
    {
        const std::size_t end = (std::size_t{y} + 1) * rowBytes;
        if (pixels.size() < end) {
            // At least doubles the capacity but stops at the full image: with room for 1000 bytes,
            // an end of 1200 and a total of 40000, it reserves 2000.
            if (pixels.capacity() < end) pixels.reserve(std::min(totalBytes, std::max(end, 2 * pixels.capacity())));
            pixels.resize(end);
        }
        return pixels.data() + std::size_t{y} * rowBytes;
    }
};

// libpng leaves the next two functions by longjmp on any error, so they hold no object with a destructor.
bool ReadLayout(png_structp png, png_infop info, MemoryReader* reader, PngLayout* layout)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, reader, ReadFromMemory);
    png_set_user_limits(png, MAX_SIDE, MAX_SIDE);
    // A bad checksum ends the load even in ancillary chunks, where libpng would by default only
    // warn.
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_read_info(png, info);

    const int colorType = png_get_color_type(png, info);
    layout->width = png_get_image_width(png, info);
    layout->height = png_get_image_height(png, info);
    // Taken before the conversions, so that it tells what the file itself holds; Decode later uses
    // it to decide on black masking.
    layout->hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;

    // Every variant ends up as 8-bit RGBA: palette and low-bit grey expanded, tRNS turned into alpha.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    if (!layout->hasAlpha) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    layout->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    layout->passes = png_set_interlace_handling(png);
    // Must follow all the conversions above, as it makes png_get_rowbytes report the converted
    // row.
    png_read_update_info(png, info);
    layout->rowBytes = png_get_rowbytes(png, info);
    return true;
}

// Each pass of an interlaced image visits every row; rows outside the pass get no pixels.
bool ReadPixels(png_structp png, png_infop info, const PngLayout& layout, RowSink& sink)
{
    // The jump point set in ReadLayout died when that function returned, so this one needs its
    // own.
    if (setjmp(png_jmpbuf(png))) return false;
    for (int pass = 0; pass < layout.passes; ++pass) {
        for (png_uint_32 y = 0; y < layout.height; ++y) {
            const bool inPass = !layout.interlaced || PNG_ROW_IN_INTERLACE_PASS(y, pass);
            // Pass 0 holds rows 0, 8, 16 and so on: asking for row 8 also creates rows 1 to 7 as
            // zeros, for later passes to fill.
            png_read_row(png, inPass ? sink.Row(y) : nullptr, nullptr);
        }
    }
    // Reads on to the end chunk, so a file cut off after its last row still fails.
    png_read_end(png, info);
    return true;
}

// Only exact black becomes transparent; a pixel of 0, 0, 1 keeps its alpha.
void MaskBlack(std::vector<std::uint8_t>& pixels)
{
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
        if (pixels[i] == 0 && pixels[i + 1] == 0 && pixels[i + 2] == 0) pixels[i + 3] = 0;
}

std::shared_ptr<TImage> Decode(const std::uint8_t* data, std::size_t size, int flags, std::string* reason)
{
    ErrorSink sink{};
    PngReadHandles handles(sink);
    if (!handles.Valid()) return Fail(reason, "out of memory for the PNG decoder");

    MemoryReader reader{data, size, 0};
    PngLayout layout{};
    if (!ReadLayout(handles.png, handles.info, &reader, &layout))
        return Fail(reason, std::string("invalid PNG data (") + sink.text + ")");
    // libpng was given limits for the sides only, so the pixel count is checked here.
    if (!SizeAllowed(layout.width, layout.height)) return Fail(reason, TooLargeReason(layout.width, layout.height));
    const std::size_t rowBytes = std::size_t{layout.width} * 4;
    // RowSink spaces its rows by this size and libpng writes its own, so the two must agree.
    if (layout.rowBytes != rowBytes) return Fail(reason, "unsupported PNG pixel layout");

    auto image = std::make_shared<TImage>();
    image->width = static_cast<int>(layout.width);
    image->height = static_cast<int>(layout.height);
    image->flags = flags;
    const std::size_t totalBytes = rowBytes * layout.height;
    // A 100-byte file reserves at most 3,302,400 bytes, whatever its header claims.
    image->pixels.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(totalBytes, size * MAX_GROWTH)));
    RowSink rows{image->pixels, rowBytes, totalBytes};

    if (!ReadPixels(handles.png, handles.info, layout, rows))
        return Fail(reason, std::string("invalid PNG data (") + sink.text + ")");
    image->pixels.resize(totalBytes);
    if ((flags & IMAGE_MASKED) && !layout.hasAlpha) MaskBlack(image->pixels);
    return image;
}

bool ReadWholeFile(std::string_view path, std::vector<std::uint8_t>& bytes, std::string* reason)
{
    TFileHandle file = OpenForReading(path, reason);
    if (!file) return false;
    std::uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    if (std::ferror(file.get())) return Fail(reason, std::strerror(errno));
    return true;
}

}  // namespace

std::shared_ptr<TImage> LoadImageFromMemory(const std::uint8_t* data, std::size_t size, int flags,
                                            std::string* reason)
{
    if (flags == -1) flags = IMAGE_DEFAULT_FLAGS;
    if (size == 0) return Fail(reason, "empty file");
    // A file shorter than the signature is compared as far as it goes: a matching start is
    // reported as cut off, anything else as not a PNG.
    const std::size_t compared = size < SIGNATURE_SIZE ? size : SIGNATURE_SIZE;
    if (png_sig_cmp(data, 0, compared) != 0) return Fail(reason, "not a PNG file");
    if (size < SIGNATURE_SIZE) return Fail(reason, "invalid PNG data (unexpected end of data)");
    std::string tooLarge;
    if (HeaderClaimsTooMuch(data, size, &tooLarge)) return Fail(reason, tooLarge);
    return Decode(data, size, flags, reason);
}

std::shared_ptr<TImage> LoadImageFile(std::string_view path, int flags, std::string* reason)
{
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes, reason)) return nullptr;
    return LoadImageFromMemory(bytes.data(), bytes.size(), flags, reason);
}

// Counts every pixel whose alpha is not 0. Pixels at (3, 2) and (1, 5) give x0 1, y0 2, x1 4, y1
// 6; without any, the result is empty.
std::optional<TPixelBox> VisibleBox(int width, int height, const std::uint8_t* rgba)
{
    std::optional<TPixelBox> box;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rgba + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            if (row[x * 4 + 3] == 0) {
                continue;
            }
            if (!box) {
                box = TPixelBox{x, y, x + 1, y + 1};
            }
            box->x0 = std::min(box->x0, x);
            box->x1 = std::max(box->x1, x + 1);
            // Rows come top to bottom, so the latest is always the lowest, and y0 stays as the
            // first pixel set it.
            box->y1 = y + 1;
        }
    }
    return box;
}
