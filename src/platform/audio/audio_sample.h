#pragma once
// Decoded PCM in memory and its frame layouts.

#include <cstdint>
#include <vector>

// Layout codes of TAudioSample::format.
inline constexpr int SF_MONO8 = 1;
inline constexpr int SF_MONO16LE = 2;
inline constexpr int SF_MONO16BE = 3;
inline constexpr int SF_STEREO8 = 4;
inline constexpr int SF_STEREO16LE = 5;
inline constexpr int SF_STEREO16BE = 6;

class TAudioSample {
public:
    std::vector<std::uint8_t> samples;  // interleaved PCM, left first; never changed after loading
    int length = 0;                     // frames
    int hertz = 0;                      // frames per second
    int format = 0;                     // layout code 1 ... 6
};

// Bytes per frame and channels per frame of a layout code; 0 for an unknown code.
int BytesPerFrame(int format);
int ChannelsPerFrame(int format);

// One 16-bit value from its two bytes, in either byte order of the layout codes.
inline std::int16_t Pcm16LE(const std::uint8_t* bytes)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8));
}

inline std::int16_t Pcm16BE(const std::uint8_t* bytes)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]));
}
