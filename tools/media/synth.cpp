/*
 * Supplies the sound sources, filters, envelope and whole-buffer effects from which music is
 * rendered. Oscillators, noise and filters keep state and move on by one sample per call, so a
 * voice needs its own objects, called in time order; the envelope is a pure function of time.
 * PingPongDelay and Reverb read a send and add to an output at least as long. WrapTail and
 * LimitLooped then treat the buffer as a loop whose end meets its start.
 */
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numbers>

namespace media {

// An xorshift generator, scaled from 32 bits to -1 ... 1. A state of 0 would stay 0 and give a
// constant -1.
float NoiseSource::Next()
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(static_cast<double>(state) / 2147483648.0 - 1.0);
}

// Twelve semitones double the frequency: 69 gives 440 Hz and 81 gives 880 Hz. Fractions are
// allowed, which is how notes are detuned.
double MidiToHz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

namespace {

// Correction that turns a naive unit step into a band-limited one (t: phase, dt: increment).
double PolyBlep(double t, double dt)
{
    // The result runs from -1 to 0 in the sample after the step and from 0 to 1 in the sample
    // before it. A saw thus meets itself at 0 on both sides of its jump.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

}  // namespace

double BlepOscillator::Next(double hz)
{
    const double dt = hz / SAMPLE_RATE;
    double value = 0.0;
    if (shape == Shape::Saw) {
        value = 2.0 * phase - 1.0 - PolyBlep(phase, dt);
    } else {
        value = phase < width ? 1.0 : -1.0;
        value += PolyBlep(phase, dt);
        // Shifting the phase by the width puts the pulse's falling edge at 0, where PolyBlep
        // expects a step.
        value -= PolyBlep(std::fmod(phase + 1.0 - width, 1.0), dt);
        // The mean of the pulse is 2 * width - 1. At width 0.25 that is -0.5, so the levels become
        // 1.5 and -0.5.
        value -= 2.0 * width - 1.0;  // a narrow pulse would otherwise carry a DC offset
        if (shape == Shape::Triangle) {
            // A leaky integral of the square is a band-limited triangle.
            triState = 4.0 * dt * value + (1.0 - 0.0005) * triState;
            value = triState;
        }
    }
    phase += dt;
    if (phase >= 1.0) phase -= 1.0;
    return value;
}

double Adsr::Level(double t, double gate) const
{
    auto held = [this](double u) {
        if (u < attack) return u / attack;
        return sustain + (1.0 - sustain) * std::exp(-(u - attack) / decay);
    };
    if (t < gate) return held(t);
    // The release ends at exactly zero six time constants after the gate closes.
    const double x = (t - gate) / release;
    if (x >= 6.0) return 0.0;
    // Release starts from the level reached at the gate, so a note let go during its attack does
    // not jump. The last factor brings the remaining exp(-6) down to zero.
    return held(gate) * std::exp(-x) * (1.0 - x / 6.0);
}

void StateVariableFilter::Set(double cutoffHz, double resonance)
{
    // The upper limit keeps the tangent away from its pole at half the sample rate. The resonance
    // limit leaves k at 0.04 or more, so some damping remains.
    const double fc = std::clamp(cutoffHz, 10.0, 0.45 * SAMPLE_RATE);
    g = std::tan(std::numbers::pi * fc / SAMPLE_RATE);
    k = 2.0 - 2.0 * std::clamp(resonance, 0.0, 0.98);
}

void StateVariableFilter::Modulate(double cutoffHz, double resonance)
{
    // The tangent is recomputed on one call in 16, about every 0.36 ms, so this must be called
    // once per sample.
    if (sinceSet == 0) Set(cutoffHz, resonance);
    sinceSet = (sinceSet + 1) % 16;
}

// Solves both integrators for the current sample at once, with ic1 and ic2 as the memory between
// samples. Lowpass, Bandpass and Highpass each advance it, so use one of them per sample.
void StateVariableFilter::Tick(double x)
{
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    const double v3 = x - ic2;
    const double v1 = a1 * ic1 + a2 * v3;
    const double v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = 2.0 * v1 - ic1;
    ic2 = 2.0 * v2 - ic2;
    lp = v2;
    bp = v1;
    hp = x - k * v1 - v2;
}

double StateVariableFilter::Lowpass(double x)
{
    Tick(x);
    return lp;
}

double StateVariableFilter::Bandpass(double x)
{
    Tick(x);
    return bp;
}

double StateVariableFilter::Highpass(double x)
{
    Tick(x);
    return hp;
}

// Keeps left² + right² at 2: the centre gives 1 and 1, hard left gives about 1.414 and 0.
PanGains::PanGains(double pan)
{
    const double angle = (std::clamp(pan, -1.0, 1.0) + 1.0) * std::numbers::pi / 4.0;
    left = std::cos(angle) * std::numbers::sqrt2;
    right = std::sin(angle) * std::numbers::sqrt2;
}

void PingPongDelay(StereoBuffer& send, StereoBuffer& out, std::size_t delayFrames, double feedback,
                   double damping)
{
    const std::size_t n = send.Frames();
    std::vector<double> echoL(n, 0.0), echoR(n, 0.0);
    double toneL = 0.0, toneR = 0.0;
    for (std::size_t i = delayFrames; i < n; ++i) {
        const std::size_t j = i - delayFrames;
        // Each side is fed by the other's echo, so repeats alternate. With feedback 0.42 and
        // damping 0.35, a first left echo of 1 returns on the right as 0.42 * 0.65 = 0.273.
        // delayFrames must be at least 1, so that frame j is already finished.
        toneL += (echoR[j] - toneL) * (1.0 - damping);
        toneR += (echoL[j] - toneR) * (1.0 - damping);
        echoL[i] = 0.5 * (send.left[j] + send.right[j]) + feedback * toneL;
        echoR[i] = feedback * toneR;
        out.left[i] += echoL[i];
        out.right[i] += echoR[i];
    }
}

namespace {

// A repeating echo that loses treble on each pass through store. Feedback must stay below 1 for it
// to die away.
class Comb {
public:
    explicit Comb(std::size_t length) : line(length, 0.0) {}
    double Process(double x, double feedback, double damping)
    {
        const double y = line[pos];
        store = y * (1.0 - damping) + store * damping;
        line[pos] = x + store * feedback;
        pos = (pos + 1) % line.size();
        return y;
    }

private:
    std::vector<double> line;
    std::size_t pos = 0;
    double store = 0.0;
};

// Thickens the echoes: an input of 1 gives -1 at once, then 1, 0.5, 0.25 and so on, one line
// length apart.
class Allpass {
public:
    explicit Allpass(std::size_t length) : line(length, 0.0) {}
    double Process(double x)
    {
        const double delayed = line[pos];
        const double y = delayed - x;
        line[pos] = x + delayed * 0.5;
        pos = (pos + 1) % line.size();
        return y;
    }

private:
    std::vector<double> line;
    std::size_t pos = 0;
};

void ReverbChannel(const StereoBuffer& send, std::vector<double>& out, std::size_t spread, double roomSize,
                   double damping, double wet)
{
    static constexpr std::size_t COMBS[] = {1109, 1187, 1279, 1361, 1427, 1493, 1559, 1621};
    static constexpr std::size_t ALLPASSES[] = {547, 431, 337, 227};
    std::vector<Comb> combs;
    for (std::size_t len : COMBS) combs.emplace_back(len + spread);
    std::vector<Allpass> allpasses;
    for (std::size_t len : ALLPASSES) allpasses.emplace_back(len + spread);
    for (std::size_t i = 0; i < send.Frames(); ++i) {
        // The low scale offsets eight summed combs, each of which can build up low tones about 7
        // times at roomSize 0.86.
        const double x = 0.03 * (send.left[i] + send.right[i]);
        double y = 0.0;
        for (Comb& c : combs) y += c.Process(x, roomSize, damping);
        for (Allpass& a : allpasses) y = a.Process(y);
        out[i] += wet * y;
    }
}

}  // namespace

void Reverb(const StereoBuffer& send, StereoBuffer& out, double roomSize, double damping, double wet)
{
    ReverbChannel(send, out.left, 0, roomSize, damping, wet);
    // Longer lines on the right make the two sides differ, though both are fed the same mono sum.
    ReverbChannel(send, out.right, 29, roomSize, damping, wet);
}

void WrapTail(StereoBuffer& buffer, std::size_t loopFrames)
{
    for (std::size_t i = loopFrames; i < buffer.Frames(); ++i) {
        // Frame loopFrames + 100 is added to frame 100. The modulo also covers a tail longer than
        // the loop, and loopFrames must not be 0.
        buffer.left[i % loopFrames] += buffer.left[i];
        buffer.right[i % loopFrames] += buffer.right[i];
    }
    buffer.left.resize(loopFrames);
    buffer.right.resize(loopFrames);
}

void LimitLooped(StereoBuffer& buffer, double ceiling, std::size_t lookaheadFrames, double releaseSeconds)
{
    const std::size_t n = buffer.Frames();
    if (n == 0) return;
    std::vector<double> required(n);
    for (std::size_t i = 0; i < n; ++i) {
        // One gain serves both channels, so limiting does not shift the stereo image.
        const double peak = std::max(std::abs(buffer.left[i]), std::abs(buffer.right[i]));
        required[i] = peak > ceiling ? ceiling / peak : 1.0;
    }
    // ahead[i] = min of required over i ... i + L (around the loop), by a monotonic deque.
    const std::size_t span = lookaheadFrames;
    std::vector<double> ahead(n);
    std::deque<std::size_t> window;
    // Starting span frames past the end fills the window before the first result is stored. Its
    // front holds the smallest value.
    for (std::size_t k = n + span; k-- > 0;) {
        const double v = required[k % n];
        while (!window.empty() && required[window.back() % n] >= v) window.pop_back();
        window.push_back(k);
        while (window.front() > k + span) window.pop_front();
        if (k < n) ahead[k] = required[window.front() % n];
    }
    // Averaging ahead over i - L ... i keeps the gain below required[i] and makes it smooth.
    std::vector<double> smooth(n);
    double sum = 0.0;
    // Sums the span + 1 entries ending at frame 0, reaching back around the loop; span must not
    // exceed n.
    for (std::size_t k = 0; k <= span; ++k) sum += ahead[(n - span + k) % n];
    for (std::size_t i = 0; i < n; ++i) {
        smooth[i] = sum / static_cast<double>(span + 1);
        sum += ahead[(i + 1) % n] - ahead[(i + n - span) % n];
    }
    // Slow release, run twice around the loop so the start sees the state of the end.
    const double rise = 1.0 / (releaseSeconds * SAMPLE_RATE);
    double gain = 1.0;
    std::vector<double> applied(n);
    for (std::size_t pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < n; ++i) {
            // Gain falls at once with the smoothed curve but climbs slowly: from 0.5 back to 1
            // takes half of releaseSeconds.
            gain = std::min(smooth[i], gain + rise);
            applied[i] = gain;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        buffer.left[i] *= applied[i];
        buffer.right[i] *= applied[i];
    }
}

}  // namespace media
