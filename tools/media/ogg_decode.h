#pragma once
// Decoding an OGG Vorbis file back to planar floats, to check what the encoder made.

#include <string>
#include <vector>

namespace media {

struct DecodedAudio {
    int hertz = 0;
    std::vector<std::vector<float>> channels;
    std::size_t Frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Decodes through the demo's own loader, so that the values are the 16-bit ones the demo plays,
// scaled to -1 ... 1.
// Throws std::runtime_error naming the file when it cannot be read.
DecodedAudio DecodeVorbisFile(const std::string& path);

}  // namespace media
