#pragma once
// Writing RGBA8 images as PNG files with no time stamp, so reruns give identical bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace media {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // rows top to bottom, 4 bytes per pixel

    RgbaImage(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4, 0) {}
    void Set(int x, int y, double r, double g, double b, double a);  // components 0 ... 1
};

// The PNG file's bytes. Throws std::runtime_error when libpng fails.
std::vector<std::uint8_t> EncodePng(const RgbaImage& image);
// Throws std::runtime_error naming the file when it cannot be written.
void WritePng(const std::string& path, const RgbaImage& image);

}  // namespace media
