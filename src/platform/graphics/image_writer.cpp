/*
 * Writes RGB rows to a PNG through libpng, split so that C++ objects and libpng's long jumps stay
 * apart. SavePNGRGB owns the file and the row table, while WriteRows holds only plain pointers and
 * turns a libpng error into false. The reason string travels through libpng as its error pointer,
 * so OnPngError can fill it before it jumps.
 */
#include "platform/graphics/image_writer.h"

#include "platform/system/fail.h"
#include "platform/system/paths.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void OnPngError(png_structp png, png_const_charp message)
{
    auto* reason = static_cast<std::string*>(png_get_error_ptr(png));
    if (reason) *reason = message;
    // libpng's error handler must not return, so control goes back to the setjmp in WriteRows.
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Plain C data only between setjmp and longjmp: no destructor is skipped.
bool WriteRows(std::FILE* file, png_bytep* rows, int width, int height, std::string* reason)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, reason, OnPngError, OnPngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // An error in any later libpng call comes back here with a nonzero result, and both structs
    // are freed on this one path.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, Z_BEST_SPEED);
    // One fixed filter spares libpng from trying several on each row.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool SavePNGRGB(std::string_view path, const std::uint8_t* rgb, int width, int height, std::string* reason)
{
    const std::string name(path);
    TFileHandle file(std::fopen(name.c_str(), "wb"));
    if (!file) return Fail(reason, std::strerror(errno));
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    // Widening y first keeps the offset out of int arithmetic; at width 4, row 2 starts at byte
    // 24.
    for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(rgb + std::size_t(y) * width * 3);
    if (!WriteRows(file.get(), rows.data(), width, height, reason)) return false;
    // Buffered bytes may reach the disk only now, so a full disk shows here rather than unreported
    // at the close.
    if (std::fflush(file.get()) != 0 || std::ferror(file.get())) return Fail(reason, std::strerror(errno));
    return true;
}
