#pragma once
// Images: PNG files decoded into RGBA8 pixels; the texture is made by the driver on first draw.
//
// Thread ownership: images are loaded, drawn and released on the main thread; one that has been
// drawn holds a texture of the main thread's context.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int IMAGE_MASKED = 1;    // without alpha: exactly black pixels become transparent
inline constexpr int IMAGE_FILTERED = 2;  // linear texture filtering
inline constexpr int IMAGE_DEFAULT_FLAGS = IMAGE_MASKED | IMAGE_FILTERED;

// Whether an image side is a power of two, which textures and tiles without rounding.
inline constexpr bool PowerOfTwo(int side)
{
    return side > 0 && (side & (side - 1)) == 0;
}

// The pixels [x0, x1) x [y0, y1) of an image.
struct TPixelBox {
    int x0, y0, x1, y1;
};
// The smallest box around the pixels of width x height RGBA8 rows whose alpha is above 0, which
// are all that drawing them can change; none when every pixel is fully transparent.
std::optional<TPixelBox> VisibleBox(int width, int height, const std::uint8_t* rgba);

class TImage {
public:
    int width = 0;
    int height = 0;
    int flags = IMAGE_DEFAULT_FLAGS;  // never -1: LoadImageFile resolves the default
    float handle_x = 0.0f;
    float handle_y = 0.0f;
    std::vector<std::uint8_t> pixels;  // RGBA8, rows top to bottom, width * height * 4 bytes

    // Driver-owned resource (the GL texture), made on first draw; its deleter releases it.
    std::shared_ptr<void> texture;
};

// Loads a PNG file. flags -1 means IMAGE_DEFAULT_FLAGS. Backslashes in path are separators.
// On failure returns nullptr and, when reason is given, says why (naming no path: the caller does).
std::shared_ptr<TImage> LoadImageFile(std::string_view path, int flags = -1, std::string* reason = nullptr);
// The same from PNG bytes in memory.
std::shared_ptr<TImage> LoadImageFromMemory(const std::uint8_t* data, std::size_t size, int flags = -1,
                                            std::string* reason = nullptr);
