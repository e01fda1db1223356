#pragma once
// Test fixtures made on the fly: OGG Vorbis files encoded with libvorbisenc, and tones to fill them.

#include <cstdint>
#include <span>
#include <vector>

namespace vxtest {

// Encodes interleaved PCM in -1 ... 1 and ends the stream properly, so that the last granule
// position states the exact number of frames. Empty on an unsupported channel count or rate.
std::vector<std::uint8_t> EncodeOggVorbis(int channels, int hertz, std::span<const float> interleaved,
                                          int serial = 1);

// Interleaved frames with, in channel c, a sine of frequencies[c] Hz (0 = silence) and the amplitude.
std::vector<float> Tones(int hertz, int frames, const std::vector<double>& frequencies, double amplitude);

}  // namespace vxtest
