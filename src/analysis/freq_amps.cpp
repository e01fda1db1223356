/*
 * Turns a window of one audio channel into an amplitude per frequency band and their peak. Init
 * comes first: it validates the sample, then sets the reader, scale and buffer sizes that later
 * calls rely on. Update and UpdateReference both refill sdata from a play position before writing
 * amps and peakamp. Update gives the sums to the selected vector kernel, or defers to
 * UpdateReference when there is none.
 */
#include "analysis/freq_amps.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "analysis/band_kernels.h"
#include "analysis/band_math.h"

namespace {

using TSampleReader = float (*)(const TFreqAmps&, int);

// Indexed by format code - 1; the frame layout of each code is the platform's.
const TSampleReader kReaders[] = {
    &TFreqAmps::GetSampleValue8, &TFreqAmps::GetSampleValue16LE, &TFreqAmps::GetSampleValue16BE,
    &TFreqAmps::GetSampleValue8, &TFreqAmps::GetSampleValue16LE, &TFreqAmps::GetSampleValue16BE,
};

[[noreturn]] void Refuse(const std::string& why)
{
    throw std::invalid_argument("TFreqAmps::Init: " + why);
}

// The later code relies on these checks: the format indexes kReaders, hertz is a divisor and
// length is a modulus.
void CheckInit(const TAudioSample* sample, int channel, int size)
{
    if (!sample) Refuse("no sample");
    if (sample->format < 1 || sample->format > 6)
        Refuse("unknown sample format " + std::to_string(sample->format) + " (expected 1 ... 6)");
    if (channel < 0) Refuse("negative channel " + std::to_string(channel));
    if (size < 1) Refuse("window size " + std::to_string(size) + " is below 1");
    if (sample->hertz < 1) Refuse("sample rate " + std::to_string(sample->hertz) + " Hz is below 1");
    if (sample->length < 1) Refuse("empty sample (length " + std::to_string(sample->length) + ")");
    // Widened to 64 bits before multiplying, so a long sample cannot wrap the byte count. The
    // readers do no bounds check of their own.
    const std::uint64_t needed = static_cast<std::uint64_t>(sample->length) * BytesPerFrame(sample->format);
    if (sample->samples.size() < needed)
        Refuse("sample holds " + std::to_string(sample->samples.size()) + " bytes, fewer than the " +
               std::to_string(needed) + " of its " + std::to_string(sample->length) + " frames");
}

// Non-negative modulo, so that any frame index, also a negative one, lies inside the sample.
std::int64_t FrameOf(std::int64_t index, std::int64_t length)
{
    if (index >= 0 && index < length) return index;
    // For index -1 and length 100, the remainder is -1, adding 100 gives 99, and the last modulo
    // keeps 99.
    return (index % length + length) % length;
}

std::size_t ByteOffset(const TFreqAmps& fa, int index)
{
    const std::int64_t frame = FrameOf(index, fa.sample->length);
    // With 4-byte stereo frames of 16-bit samples, frame 10 of channel 1 starts at 10 × 4 + 1 × 2
    // = 42.
    return static_cast<std::size_t>(frame) * fa.bps + static_cast<std::size_t>(fa.channel) * fa.bpc;
}

}  // namespace

TFreqAmps& TFreqAmps::Init(std::shared_ptr<const TAudioSample> newSample, int newChannel,
                           std::span<const int> newFreqs, int newSize)
{
    // Checked before any member changes, so a refused call leaves the previous setup intact.
    CheckInit(newSample.get(), newChannel, newSize);
    sample = std::move(newSample);
    channel = newChannel;
    bps = BytesPerFrame(sample->format);
    cps = ChannelsPerFrame(sample->format);
    // A channel the format lacks falls back to the first, so channel 1 of a mono sample reads
    // channel 0 instead of the next frame.
    if (channel >= cps) channel = 0;
    bpc = bps / cps;
    GetSampleValue = kReaders[sample->format - 1];
    // Degrees per frame for 1 Hz, about 0.00816 at 44100 Hz; BandStep scales it by the band's
    // frequency.
    basefreqmultiplier = static_cast<float>(360.0 / static_cast<double>(sample->hertz));
    freqs.assign(newFreqs.begin(), newFreqs.end());
    size = newSize;
    fsize = static_cast<float>(size);
    // The kernels write through spans and cannot resize, so both buffers get their full length
    // here.
    sdata.assign(static_cast<std::size_t>(size), 0.0f);
    amps.assign(freqs.size(), 0.0f);
    return *this;
}

void TFreqAmps::FillWindow(int position)
{
    // An empty window returns before sample is dereferenced.
    if (sdata.empty()) return;
    // The window is walked in 64 bits, so a play position near the top of the int range
    // wraps with the music instead of overflowing.
    const std::int64_t length = sample->length;
    std::int64_t frame = FrameOf(position, length);
    for (float& value : sdata) {
        value = GetSampleValue(*this, static_cast<int>(frame));
        // Wrapping at every step lets a window longer than the sample repeat it as often as
        // needed.
        if (++frame == length) frame = 0;
    }
}

int TFreqAmps::Update(int position)
{
    const vx::analysis::TBandSums bandSums = vx::analysis::SelectedBandSums();
    if (!bandSums) return UpdateReference(position);
    peakamp = 0.0f;
    FillWindow(position);
    bandSums(sdata, freqs, basefreqmultiplier, fsize, amps);
    // The kernel writes only amps, so the peak is found afterwards.
    for (const float a : amps)
        if (a > peakamp) peakamp = a;
    return 0;
}

int TFreqAmps::UpdateReference(int position)
{
    peakamp = 0.0f;
    FillWindow(position);
    for (std::size_t b = 0; b < amps.size(); ++b) {
        const float a = BandFilter(static_cast<int>(b));
        amps[b] = a;
        if (a > peakamp) peakamp = a;
    }
    return 0;
}

float TFreqAmps::BandFilter(int index)
{
    // at() throws std::out_of_range for an index outside the bands.
    const int f = freqs.at(static_cast<std::size_t>(index));
    const float weight = vx::analysis::BandWeight(f);
    const float step = vx::analysis::BandStep(f, basefreqmultiplier);
    float c = 0.0f;
    float s = 0.0f;
    for (std::size_t i = 0; i < sdata.size(); ++i) {
        const double angle = static_cast<double>(step) * static_cast<double>(i);
        const double radians = angle * RADIANS_PER_DEGREE;
        const double x = sdata[i];
        // The cosine is rounded to float before the product but the sine is not.
        // TBandBlock::Accumulate rounds at the same points, so a change here must be made there
        // too.
        c = static_cast<float>(c + static_cast<double>(static_cast<float>(std::cos(radians))) * x);
        s = static_cast<float>(s + std::sin(radians) * x);
    }
    return vx::analysis::BandAmplitude(s, c, fsize, weight);
}

float TFreqAmps::GetSampleValue8(const TFreqAmps& fa, int index)
{
    // The byte is reinterpreted as signed, so values run from -1.0 to 127 / 128.
    const auto value = static_cast<std::int8_t>(fa.sample->samples[ByteOffset(fa, index)]);
    return static_cast<float>(value / 128.0);
}

float TFreqAmps::GetSampleValue16LE(const TFreqAmps& fa, int index)
{
    const std::uint8_t* p = fa.sample->samples.data() + ByteOffset(fa, index);
    // Built from single bytes, so the host's byte order does not matter. Bytes 0x00, 0x80 form
    // 0x8000, which narrows to -32768 and yields -1.0.
    const auto value = static_cast<std::int16_t>(p[0] | (p[1] << 8));
    return static_cast<float>(value / 32768.0);
}

float TFreqAmps::GetSampleValue16BE(const TFreqAmps& fa, int index)
{
    const std::uint8_t* p = fa.sample->samples.data() + ByteOffset(fa, index);
    // Here the high byte comes first, so 0x80, 0x00 yields -1.0.
    const auto value = static_cast<std::int16_t>((p[0] << 8) | p[1]);
    return static_cast<float>(value / 32768.0);
}
