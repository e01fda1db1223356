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

// Decodes to 16-bit values (as the demo's loader does) scaled to -1 ... 1.
// Throws std::runtime_error naming the file when it cannot be read.
DecodedAudio DecodeVorbisFile(const std::string& path);

}  // namespace media
