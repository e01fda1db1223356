/*
 * Stores 16-bit stereo frames as bytes in a shared sample and lets callers write, blank and read
 * them by stream frame number. Each operation finds its first slot with Slot and wraps to 0 at the
 * end, so a block may cross the seam. A frame takes four bytes, left before right, and no lock is
 * taken here.
 */
#include "platform/audio/ring_sample.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

TRingSample::TRingSample(int frames) : sample(std::make_shared<TAudioSample>()), length(frames)
{
    if (length < 1) throw std::invalid_argument("a ring sample needs at least one frame, not " + std::to_string(length));
    sample->hertz = HERTZ;
    sample->format = SF_STEREO16LE;
    sample->length = length;
    sample->samples.assign(std::size_t(length) * 4, 0);
}

namespace {

// Low byte first on any machine: -2 is 0xfffe and is stored as fe, ff.
void Store(std::uint8_t* bytes, std::int16_t value)
{
    const auto bits = static_cast<std::uint16_t>(value);
    bytes[0] = static_cast<std::uint8_t>(bits & 0xff);
    bytes[1] = static_cast<std::uint8_t>(bits >> 8);
}

}  // namespace

void TRingSample::Write(long long frame, std::span<const std::int16_t> stereo)
{
    const long long frames = static_cast<long long>(stereo.size() / 2);
    std::uint8_t* bytes = sample->samples.data();
    int slot = Slot(frame);
    for (long long i = 0; i < frames; ++i) {
        Store(bytes + std::size_t(slot) * 4, stereo[std::size_t(2 * i)]);
        Store(bytes + std::size_t(slot) * 4 + 2, stereo[std::size_t(2 * i + 1)]);
        if (++slot == length) slot = 0;
    }
}

void TRingSample::Silence(long long frame, long long frames)
{
    // Anything beyond one full ring would only clear the same slots again.
    frames = std::min<long long>(frames, length);
    int slot = Slot(frame);
    while (frames > 0) {
        // Clears up to the seam, then goes on from slot 0: with length 10, 5 frames from slot 8 go
        // as 2 and 3.
        const long long run = std::min<long long>(frames, length - slot);
        std::memset(sample->samples.data() + std::size_t(slot) * 4, 0, std::size_t(run) * 4);
        frames -= run;
        slot = static_cast<int>((slot + run) % length);
    }
}

void TRingSample::Read(long long frame, std::span<std::int16_t> stereo) const
{
    const long long frames = static_cast<long long>(stereo.size() / 2);
    const std::uint8_t* bytes = sample->samples.data();
    int slot = Slot(frame);
    for (long long i = 0; i < frames; ++i) {
        stereo[std::size_t(2 * i)] = Pcm16LE(bytes + std::size_t(slot) * 4);
        stereo[std::size_t(2 * i + 1)] = Pcm16LE(bytes + std::size_t(slot) * 4 + 2);
        if (++slot == length) slot = 0;
    }
}
