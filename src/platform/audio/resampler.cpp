/*
 * Converts decoded float sound in two independent steps, one for the rate and one for the channel
 * count. TResampler keeps a filter's state between Process calls, so a long signal can be fed in
 * pieces; at equal rates it has no state and Process just copies. ToStereo keeps nothing between
 * calls: it works out one weight per channel and side, then applies them to every frame.
 */
#include "platform/audio/resampler.h"

#include <samplerate.h>

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {

// Input frames handed to libsamplerate at a time.
constexpr long CHUNK_FRAMES = 4096;

struct TStateDeleter {
    void operator()(SRC_STATE* state) const { src_delete(state); }
};

}  // namespace

struct TResampler::TState {
    std::unique_ptr<SRC_STATE, TStateDeleter> converter;
    double ratio = 1.0;
};

TResampler::TResampler(int channelCount, int from, int to) : channels(channelCount), fromHertz(from), toHertz(to)
{
    if (channels < 1) throw std::runtime_error("cannot resample " + std::to_string(channels) + " channels");
    if (fromHertz < 1 || toHertz < 1)
        throw std::runtime_error("cannot resample " + std::to_string(fromHertz) + " Hz to " + std::to_string(toHertz) +
                                 " Hz");
    // A null state is the mark of equal rates, which Process and Reset test for.
    if (fromHertz == toHertz) return;
    // Output frames per input frame: 44100 to 22050 gives 0.5.
    const double ratio = double(toHertz) / fromHertz;
    if (!src_is_valid_ratio(ratio))
        throw std::runtime_error("cannot resample " + std::to_string(fromHertz) + " Hz to " +
                                 std::to_string(toHertz) + " Hz: the rates are too far apart");
    int error = 0;
    state = std::make_unique<TState>();
    state->converter.reset(src_new(SRC_SINC_MEDIUM_QUALITY, channels, &error));
    if (!state->converter) throw std::runtime_error(std::string("cannot make a resampler: ") + src_strerror(error));
    state->ratio = ratio;
}

TResampler::~TResampler() = default;

// Values beyond the last whole frame are ignored: 7 values of stereo count as 3 frames. The input
// must not be a view of out, whose memory can move as it grows.
long long TResampler::Process(std::span<const float> input, std::vector<float>& out, bool last)
{
    const long inputFrames = static_cast<long>(input.size() / channels);
    if (!state) {
        out.insert(out.end(), input.begin(), input.begin() + inputFrames * channels);
        return inputFrames;
    }
    const std::size_t before = out.size();
    long done = 0;
    // Without last, a completely filled room may mean that more output is waiting, so another pass
    // follows even with no input left.
    while (true) {
        const long frames = std::min(CHUNK_FRAMES, inputFrames - done);
        // Only the final piece carries the end mark: 10000 frames go as 4096, 4096 and 1808 if
        // each is used whole. Later draining passes offer 0 frames with the mark still set.
        const bool end = last && done + frames == inputFrames;
        // Room for the chunk's output and what the filter holds back.
        const long room = static_cast<long>(std::ceil(frames * state->ratio)) + 256;
        const std::size_t at = out.size();
        out.resize(at + std::size_t(room) * channels);
        SRC_DATA data{};
        data.data_in = input.data() + std::size_t(done) * channels;
        data.input_frames = frames;
        // Taken after the resize, which may have moved the buffer.
        data.data_out = out.data() + at;
        data.output_frames = room;
        data.end_of_input = end ? 1 : 0;
        data.src_ratio = state->ratio;
        const int error = src_process(state->converter.get(), &data);
        // Cuts the unused room before the error check, so a throw leaves no padding in out.
        out.resize(at + std::size_t(data.output_frames_gen) * channels);
        if (error) throw std::runtime_error(std::string("resampling failed: ") + src_strerror(error));
        // The filter may use fewer frames than offered; the rest are offered again in the next
        // pass.
        done += data.input_frames_used;
        // Draining ends when the filter gives nothing more; otherwise go on until the input is used.
        if (end ? data.output_frames_gen == 0 : done >= inputFrames && data.output_frames_gen < room) break;
    }
    if (last) src_reset(state->converter.get());
    return static_cast<long long>((out.size() - before) / channels);
}

void TResampler::Reset()
{
    if (state) src_reset(state->converter.get());
}

namespace {

constexpr float SIDE = 0.70710678f;  // -3 dB

enum TRole { FRONT_LEFT, FRONT_RIGHT, CENTRE, LFE, REAR_LEFT, REAR_RIGHT, REAR_CENTRE, OTHER };

// The roles of 3 ... 8 channels in each order; beyond 8 the rest count as OTHER.
constexpr std::array<std::array<TRole, 8>, 6> WAVE_ROLES{{
    {FRONT_LEFT, FRONT_RIGHT, CENTRE},
    {FRONT_LEFT, FRONT_RIGHT, REAR_LEFT, REAR_RIGHT},
    {FRONT_LEFT, FRONT_RIGHT, CENTRE, REAR_LEFT, REAR_RIGHT},
    {FRONT_LEFT, FRONT_RIGHT, CENTRE, LFE, REAR_LEFT, REAR_RIGHT},
    {FRONT_LEFT, FRONT_RIGHT, CENTRE, LFE, REAR_CENTRE, REAR_LEFT, REAR_RIGHT},
    {FRONT_LEFT, FRONT_RIGHT, CENTRE, LFE, REAR_LEFT, REAR_RIGHT, REAR_LEFT, REAR_RIGHT},
}};
// Each row holds the same roles as its WAVE_ROLES counterpart, in another order.
constexpr std::array<std::array<TRole, 8>, 6> VORBIS_ROLES{{
    {FRONT_LEFT, CENTRE, FRONT_RIGHT},
    {FRONT_LEFT, FRONT_RIGHT, REAR_LEFT, REAR_RIGHT},
    {FRONT_LEFT, CENTRE, FRONT_RIGHT, REAR_LEFT, REAR_RIGHT},
    {FRONT_LEFT, CENTRE, FRONT_RIGHT, REAR_LEFT, REAR_RIGHT, LFE},
    {FRONT_LEFT, CENTRE, FRONT_RIGHT, REAR_LEFT, REAR_RIGHT, REAR_CENTRE, LFE},
    {FRONT_LEFT, CENTRE, FRONT_RIGHT, REAR_LEFT, REAR_RIGHT, REAR_LEFT, REAR_RIGHT, LFE},
}};

// Needs at least 3 channels, since the row is channels - 3. Channel 1 of 6 is FRONT_RIGHT in WAVE
// order but CENTRE in VORBIS order.
TRole RoleOf(int channel, int channels, TChannelOrder order)
{
    if (channels > 8) {
        if (channel < 2) return channel == 0 ? FRONT_LEFT : FRONT_RIGHT;
        return OTHER;
    }
    const auto& roles = order == TChannelOrder::VORBIS ? VORBIS_ROLES : WAVE_ROLES;
    return roles[std::size_t(channels - 3)][std::size_t(channel)];
}

}  // namespace

void ToStereo(std::span<const float> input, int channels, std::vector<float>& out, TChannelOrder order)
{
    out.clear();
    if (channels < 1) return;
    const std::size_t frames = input.size() / std::size_t(channels);
    out.resize(frames * 2);
    if (channels == 1) {
        for (std::size_t i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = input[i];
        return;
    }
    if (channels == 2) {
        std::copy(input.begin(), input.begin() + std::ptrdiff_t(frames * 2), out.begin());
        return;
    }
    std::vector<float> left(static_cast<std::size_t>(channels)), right(static_cast<std::size_t>(channels));
    float leftSum = 0, rightSum = 0;
    for (int c = 0; c < channels; ++c) {
        float l = 0, r = 0;
        switch (RoleOf(c, channels, order)) {
        case FRONT_LEFT: l = 1; break;
        case FRONT_RIGHT: r = 1; break;
        case REAR_LEFT: l = SIDE; break;
        case REAR_RIGHT: r = SIDE; break;
        case CENTRE:
        case REAR_CENTRE:
        case OTHER: l = r = SIDE; break;
        case LFE: break;
        }
        left[std::size_t(c)] = l;
        right[std::size_t(c)] = r;
        leftSum += l;
        rightSum += r;
    }
    // Each side's weights now add up to 1. With six channels the left sum is 1 + 0.707 + 0.707 =
    // 2.414, so front left gets 0.414, centre and rear left 0.293 each. Every layout has both
    // fronts, so neither sum is zero.
    for (int c = 0; c < channels; ++c) {
        left[std::size_t(c)] /= leftSum;
        right[std::size_t(c)] /= rightSum;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        const float* frame = input.data() + i * std::size_t(channels);
        float l = 0, r = 0;
        for (int c = 0; c < channels; ++c) {
            l += frame[c] * left[std::size_t(c)];
            r += frame[c] * right[std::size_t(c)];
        }
        out[2 * i] = l;
        out[2 * i + 1] = r;
    }
}
