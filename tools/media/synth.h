#pragma once
// Sound building blocks for the music tool: band-limited oscillators, envelopes, filters,
// effects and a look-ahead limiter. Everything is deterministic: no clocks, no system entropy.

#include <cstdint>
#include <span>
#include <vector>

namespace media {

inline constexpr int SAMPLE_RATE = 44100;

// xorshift32: the same noise on every platform and every run.
class NoiseSource {
public:
    explicit NoiseSource(std::uint32_t seed) : state(seed ? seed : 1u) {}
    float Next();  // uniform in [-1, 1)

private:
    std::uint32_t state;
};

double MidiToHz(double note);

// Naive waveform minus a polynomial step correction at each discontinuity.
class BlepOscillator {
public:
    enum class Shape { Saw, Pulse, Triangle };
    explicit BlepOscillator(Shape shape, double pulseWidth = 0.5) : shape(shape), width(pulseWidth) {}
    void SetPhase(double p) { phase = p; }
    double Next(double hz);

private:
    Shape shape;
    double width;
    double phase = 0.0;
    double triState = 0.0;
};

// Attack, decay to sustain, release after the gate closes; times in seconds.
struct Adsr {
    double attack = 0.005;
    double decay = 0.1;
    double sustain = 0.7;
    double release = 0.1;
    double Level(double t, double gate) const;  // t since note on, gate = held time
};

// Topology-preserving state-variable filter, lowpass and bandpass outputs.
class StateVariableFilter {
public:
    void Set(double cutoffHz, double resonance);
    // For a cutoff that moves every sample: takes it on every 16th call, which is smooth enough.
    void Modulate(double cutoffHz, double resonance);
    double Lowpass(double x);
    double Bandpass(double x);
    double Highpass(double x);

private:
    void Tick(double x);
    double g = 0.1, k = 1.4, ic1 = 0.0, ic2 = 0.0;
    double lp = 0.0, bp = 0.0, hp = 0.0;
    int sinceSet = 0;
};

// Stereo buffer of doubles, frames interleaved as separate channel vectors.
struct StereoBuffer {
    std::vector<double> left, right;
    explicit StereoBuffer(std::size_t frames = 0) : left(frames, 0.0), right(frames, 0.0) {}
    std::size_t Frames() const { return left.size(); }
    void Add(std::size_t frame, double value, double leftGain, double rightGain)
    {
        if (frame >= left.size()) return;
        left[frame] += value * leftGain;
        right[frame] += value * rightGain;
    }
};

// Equal-power pan law, pan -1 (left) ... +1 (right); the centre keeps unit gain on both sides.
struct PanGains {
    double left, right;
    explicit PanGains(double pan);
};

// Ping-pong delay: the echo alternates between channels, darkened a little per repeat.
void PingPongDelay(StereoBuffer& send, StereoBuffer& out, std::size_t delayFrames, double feedback,
                   double damping);

// A small stereo hall: parallel damped combs into series all-passes, different per channel.
void Reverb(const StereoBuffer& send, StereoBuffer& out, double roomSize, double damping, double wet);

// Folds everything past loopFrames onto the start so that tails continue across the loop point.
void WrapTail(StereoBuffer& buffer, std::size_t loopFrames);

// Brings every peak to at most ceiling with a smooth gain curve, treating the buffer as a loop.
void LimitLooped(StereoBuffer& buffer, double ceiling, std::size_t lookaheadFrames, double releaseSeconds);

}  // namespace media
