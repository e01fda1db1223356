/*
 * Makes images and audio samples in memory: the solid and painted image builders collect their
 * pixel bytes row by row and hand them to MakeImage, while Stereo16 splits its values into bytes
 * and hands them to MakeSample.
 */
#include "support/builders.h"

namespace vxtest {

std::shared_ptr<TImage> MakeImage(int width, int height, std::vector<std::uint8_t> rgba, int flags)
{
    auto image = std::make_shared<TImage>();
    image->width = width;
    image->height = height;
    image->flags = flags;
    image->pixels = std::move(rgba);
    return image;
}

std::shared_ptr<TImage> SolidImage(int width, int height, std::array<std::uint8_t, 4> rgba, int flags)
{
    std::vector<std::uint8_t> pixels;
    // An area of zero or less adds no bytes, yet the image still carries the width and height
    // given.
    for (int i = 0; i < width * height; ++i) {
        pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    }
    return MakeImage(width, height, std::move(pixels), flags);
}

std::shared_ptr<TImage> PaintedImage(int width, int height, int flags, const std::function<unsigned(int, int)>& rgba)
{
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned v = rgba(x, y);
            // The shifts fix the order on any host: 0x11223344 is stored as 11 22 33 44.
            pixels.insert(pixels.end(),
                          {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
        }
    }
    return MakeImage(width, height, std::move(pixels), flags);
}

std::shared_ptr<TAudioSample> MakeSample(int format, int hertz, int length, std::vector<std::uint8_t> bytes)
{
    return std::make_shared<TAudioSample>(
        TAudioSample{.samples = std::move(bytes), .length = length, .hertz = hertz, .format = format});
}

std::shared_ptr<TAudioSample> Stereo16(int hertz, const std::vector<std::int16_t>& interleaved)
{
    std::vector<std::uint8_t> bytes;
    for (std::int16_t v : interleaved) {
        // Low byte first, whatever the host's byte order: -2 is 0xFFFE and is stored as FE FF.
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    // The length counts frames, not values: four values make 8 bytes and a length of 2.
    return MakeSample(SF_STEREO16LE, hertz, static_cast<int>(interleaved.size() / 2), std::move(bytes));
}

}  // namespace vxtest
