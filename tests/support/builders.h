#pragma once
// Images and audio samples made in memory, for tests that need no files.

#include "platform/audio/audio_sample.h"
#include "platform/graphics/image.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vxtest {

// An image from its RGBA bytes, rows top first; flags 0 unless given: neither masked nor filtered.
std::shared_ptr<TImage> MakeImage(int width, int height, std::vector<std::uint8_t> rgba, int flags = 0);
// Every pixel the same RGBA colour.
std::shared_ptr<TImage> SolidImage(int width, int height, std::array<std::uint8_t, 4> rgba, int flags = 0);
// Pixel (x, y) coloured rgba(x, y), as 0xRRGGBBAA.
std::shared_ptr<TImage> PaintedImage(int width, int height, int flags, const std::function<unsigned(int, int)>& rgba);

// A sample of length frames in the format, from its bytes.
std::shared_ptr<TAudioSample> MakeSample(int format, int hertz, int length, std::vector<std::uint8_t> bytes);
// Stereo 16-bit little-endian frames from interleaved values.
std::shared_ptr<TAudioSample> Stereo16(int hertz, const std::vector<std::int16_t>& interleaved);

}  // namespace vxtest
