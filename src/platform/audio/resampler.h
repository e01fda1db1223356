#pragma once
// Bringing decoded sound to the mixer's form: any rate to another through libsamplerate, and any
// channel count to stereo.

#include <memory>
#include <span>
#include <vector>

// Interleaved float frames at one rate to the same channels at another. A rate that is already
// the wanted one passes through unchanged, sample for sample.
class TResampler {
public:
    // Throws std::runtime_error when the resampler cannot be made: channels < 1, a rate < 1, or
    // rates further apart than 256 to 1.
    TResampler(int channels, int fromHertz, int toHertz);
    ~TResampler();
    TResampler(const TResampler&) = delete;
    TResampler& operator=(const TResampler&) = delete;

    int Channels() const { return channels; }
    int FromHertz() const { return fromHertz; }
    int ToHertz() const { return toHertz; }

    // Appends to out the frames that the input frames give; last = true also drains what the
    // filter still holds, after which the next call starts a new signal. Returns the frames appended.
    long long Process(std::span<const float> input, std::vector<float>& out, bool last = false);
    // Forgets the signal so far, as after a seek.
    void Reset();

private:
    struct TState;
    int channels;
    int fromHertz;
    int toHertz;
    std::unique_ptr<TState> state;  // none at the same rate
};

// The order in which a file's channels come: the WAV/FLAC/MP3 one (L R C LFE BL BR SL SR) or the
// Vorbis/Opus one (L C R ..., the LFE last).
enum class TChannelOrder { WAVE, VORBIS };

// Replaces out with the frames as stereo: mono to both sides, stereo kept, more channels mixed
// down (centre and surrounds at -3 dB, the LFE left out) and scaled so a full-scale signal in
// every channel stays within full scale.
void ToStereo(std::span<const float> input, int channels, std::vector<float>& out,
              TChannelOrder order = TChannelOrder::WAVE);
