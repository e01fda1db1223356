/*
 * Loads a file into interleaved 16-bit samples and spreads them over one float vector per channel.
 */
#include "ogg_decode.h"

#include "platform/audio/ogg_loader.h"

#include <stdexcept>

namespace media {

DecodedAudio DecodeVorbisFile(const std::string& path)
{
    std::string reason;
    const std::shared_ptr<TAudioSample> sample = LoadOggVorbisFile(path, &reason);
    if (!sample) throw std::runtime_error("cannot decode " + path + ": " + reason);
    const std::size_t channels = static_cast<std::size_t>(ChannelsPerFrame(sample->format));
    DecodedAudio out;
    out.hertz = sample->hertz;
    out.channels.assign(channels, std::vector<float>(static_cast<std::size_t>(sample->length)));
    // The index counts single samples of two bytes each: in stereo, i = 5 is read at byte 10 and
    // lands in channel 1, frame 2.
    for (std::size_t i = 0; i < out.channels.size() * static_cast<std::size_t>(sample->length); ++i)
        out.channels[i % channels][i / channels] = Pcm16LE(&sample->samples[2 * i]) / 32768.0f;
    return out;
}

}  // namespace media
