/*
 * Splits interleaved samples into one vector per channel for the encoder and returns its bytes, or
 * makes interleaved sines as input for it.
 */
#include "support/ogg_encoder.h"

#include "ogg_encode.h"

#include <algorithm>
#include <exception>
#include <cmath>
#include <numbers>

namespace vxtest {

// The project's own encoder (the one that makes the music) serves the tests too.
std::vector<std::uint8_t> EncodeOggVorbis(int channels, int hertz, std::span<const float> interleaved, int serial)
{
    if (channels < 1) return {};
    // The division drops an incomplete last frame: 7 samples in 2 channels give 3 frames.
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    std::vector<std::vector<float>> planar(static_cast<std::size_t>(channels), std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) planar[c][i] = interleaved[i * channels + c];
    }
    // The spans only point into planar, which has to stay unchanged until the encoding is over.
    const std::vector<std::span<const float>> spans(planar.begin(), planar.end());
    media::VorbisSettings settings;
    settings.rate = hertz;
    settings.quality = 0.4f;
    settings.serial = serial;
    try {
        return media::EncodeVorbis(spans, settings);
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<float> Tones(int hertz, int frames, const std::vector<double>& frequencies, double amplitude)
{
    const std::size_t channels = frequencies.size();
    std::vector<float> pcm(static_cast<std::size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < channels; ++c) {
            // Taken from i each time instead of summed up, so rounding errors do not pile up.
            // 11025 Hz at 44100 moves a quarter turn per frame: 0, 1, 0, -1 times the amplitude.
            const double phase = 2.0 * std::numbers::pi * frequencies[c] * i / hertz;
            pcm[i * channels + c] = static_cast<float>(amplitude * std::sin(phase));
        }
    }
    return pcm;
}

}  // namespace vxtest
