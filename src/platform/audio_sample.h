#pragma once
// Decoded PCM in memory, and the sample loaders (OGG Vorbis).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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

// Decodes a whole OGG Vorbis file into 16-bit LE PCM (format 2 or 5). Backslashes in path are
// separators. On failure returns nullptr and, when reason is given, says why.
std::shared_ptr<TAudioSample> LoadAudioSample(std::string_view path, std::string* reason = nullptr);
// The same from OGG Vorbis bytes in memory.
std::shared_ptr<TAudioSample> LoadAudioSampleFromMemory(const std::uint8_t* data, std::size_t size,
                                                        std::string* reason = nullptr);
