/*
 * Turns an RGBA image into PNG bytes through libpng and puts them in a file. EncodePng builds the
 * row pointers, then PngWriter runs libpng, whose output collects in a byte vector. An error
 * inside libpng becomes a false return and then an exception, so callers meet C++ errors alone.
 */
#include "png_write.h"

#include "platform/system/paths.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace media {

// x must lie in 0 ... width - 1 and y in 0 ... height - 1. Components are clamped before rounding,
// so 0.5 gives 127.5 and is stored as 128, while 1.2 is stored as 255.
void RgbaImage::Set(int x, int y, double r, double g, double b, double a)
{
    auto byte = [](double v) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
    };
    std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    p[0] = byte(r);
    p[1] = byte(g);
    p[2] = byte(b);
    p[3] = byte(a);
}

namespace {

// Owns libpng's write structures.
class PngWriter {
public:
    PngWriter()
    {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (png) info = png_create_info_struct(png);
    }
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // Returns false when libpng reports an error; libpng's longjmp lands here, in plain C frames.
    bool Write(std::vector<std::uint8_t>& out, const RgbaImage& image, std::vector<png_bytep>& rows)
    {
        if (!png || !info) return false;
        // This has to precede the libpng calls below, because an error in them jumps back here.
        // The rows vector belongs to the caller, so the jump skips no destructor in this frame.
        if (setjmp(png_jmpbuf(png))) return false;
        png_set_write_fn(png, &out, Append, nullptr);
        png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
                     8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, 9);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        return true;
    }

private:
    static void Append(png_structp png, png_bytep data, png_size_t size)
    {
        auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
        out->insert(out->end(), data, data + size);
    }

    png_structp png = nullptr;
    png_infop info = nullptr;
};

}  // namespace

std::vector<std::uint8_t> EncodePng(const RgbaImage& image)
{
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    // libpng wants non-const row pointers, but it only reads the rows when writing.
    for (int y = 0; y < image.height; ++y)
        rows[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(&image.pixels[static_cast<std::size_t>(y) * image.width * 4]);
    std::vector<std::uint8_t> bytes;
    PngWriter writer;
    if (!writer.Write(bytes, image, rows)) throw std::runtime_error("libpng failed encoding a PNG");
    return bytes;
}

void WritePng(const std::string& path, const RgbaImage& image)
{
    // Encoding comes first, so a libpng failure leaves an existing file untouched.
    const std::vector<std::uint8_t> bytes = EncodePng(image);
    TFileHandle file(std::fopen(path.c_str(), "wb"));
    if (!file) throw std::runtime_error("cannot open " + path + " for writing");
    // The flush brings out errors in buffered data here, where they can still be thrown.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || std::fflush(file.get()) != 0)
        throw std::runtime_error("cannot write " + path);
}

}  // namespace media
