#pragma once
// OGG Vorbis encoding of a float stereo buffer, reproducible byte for byte.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace media {

struct VorbisSettings {
    int rate = 44100;
    float quality = 0.45f;
    int serial = 0x6b797831;  // fixed, so that the same PCM gives the same file
    std::vector<std::pair<std::string, std::string>> comments;
};

// Encodes planar channels (each the same length, values in -1 ... 1). Throws on encoder failure.
std::vector<std::uint8_t> EncodeVorbis(std::span<const std::span<const float>> channels,
                                       const VorbisSettings& settings);

}  // namespace media
