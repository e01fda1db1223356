/*
 * Composes a 56-bar loop and renders it to stereo samples. Section functions such as Intro and
 * MainPart call the one-bar patterns, which call the instruments, and these hand a per-sample
 * function to Place. Place adds the result to the shared Buses, so overlapping notes simply sum
 * and sections need no particular order. RenderSong then runs the effects on the two sends, folds
 * what rings past the end onto the start and limits the result. Steps are sixteenths counted from
 * the start of the song, 16 to a bar.
 */
#include "song.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <string>

namespace media {

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;
// 5250 frames at 44100 Hz, about 0.119 s, which makes a bar about 1.905 s.
constexpr double STEP_SECONDS = static_cast<double>(FRAMES_PER_STEP) / SAMPLE_RATE;
constexpr double BAR_SECONDS = 16.0 * STEP_SECONDS;
constexpr std::size_t TAIL_FRAMES = 6 * SAMPLE_RATE;  // longest reverb and delay tail

// Effect sends and the dry mix, rendered past the loop end so tails can be folded back.
struct Buses {
    // The three lengths must agree, because the effects write to the mix at every frame index of
    // their send. Notes ring into the extra frames as well: the last bar's pads end 4.8 s past the
    // loop end, inside the 6 s tail.
    StereoBuffer dry{SONG_FRAMES + TAIL_FRAMES};
    StereoBuffer delay{SONG_FRAMES + TAIL_FRAMES};
    StereoBuffer reverb{SONG_FRAMES + TAIL_FRAMES};
};

// Pan runs from -1 (left) to 1 (right). The sends are fractions of the voice after its gain, so
// lowering a note's gain lowers its echoes too.
struct Placement {
    double pan = 0.0;
    double delaySend = 0.0;
    double reverbSend = 0.0;
};

std::size_t StepFrame(int step)
{
    // The step counts from the start of the song, not of the bar: bar 16 begins at step 256, which
    // is frame 1344000.
    return static_cast<std::size_t>(step) * FRAMES_PER_STEP;
}

// Renders a mono voice (a function of seconds since its start) into the buses.
template <class Voice>
void Place(Buses& buses, std::size_t start, double seconds, double gain, Placement at, Voice&& voice)
{
    const auto frames = static_cast<std::size_t>(seconds * SAMPLE_RATE);
    const PanGains pan(at.pan);
    // The voice is called once per frame, in time order. The instruments depend on this, since
    // their oscillators, filters and noise sources move on by one sample per call.
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = gain * voice(static_cast<double>(i) / SAMPLE_RATE);
        buses.dry.Add(start + i, v, pan.left, pan.right);
        if (at.delaySend > 0.0) buses.delay.Add(start + i, v * at.delaySend, pan.left, pan.right);
        if (at.reverbSend > 0.0) buses.reverb.Add(start + i, v * at.reverbSend, pan.left, pan.right);
    }
}

std::uint32_t Seed(int step, std::uint32_t salt)
{
    // The seed depends on nothing but step and salt, so a rerun gives the same noise. Adding 1
    // keeps step 0 from reducing the seed to the bare salt, and the odd multiplier gives different
    // steps different seeds under one salt.
    return (static_cast<std::uint32_t>(step) + 1u) * 2654435761u ^ salt;
}

// Fades the last few milliseconds of a one-shot so that its end is silent, not cut.
double EndFade(double t, double length)
{
    // The fade takes 4 ms: 2 ms before the end the factor is 0.5. The length must be the one given
    // to Place, or the fade falls in the wrong spot.
    return std::min(1.0, (length - t) / 0.004);
}

// ---- Harmony -------------------------------------------------------------------------------

struct Chord {
    int bass;                // root for the bass, MIDI
    std::array<int, 3> pad;  // the voicing, around middle C
    std::array<int, 4> arp;  // chord tones an octave above
};

// The values index CHORDS, so both lists must keep the same order.
enum ChordName { Am, F, C, G, Em, Dm, E };

constexpr std::array<Chord, 7> CHORDS = {{
    {45, {57, 60, 64}, {69, 72, 76, 81}},  // A minor
    {41, {57, 60, 65}, {65, 69, 72, 77}},  // F major
    {36, {55, 60, 64}, {67, 72, 76, 79}},  // C major
    {43, {55, 59, 62}, {67, 71, 74, 79}},  // G major
    {40, {55, 59, 64}, {67, 71, 76, 79}},  // E minor
    {38, {57, 62, 65}, {69, 74, 77, 81}},  // D minor
    {40, {56, 59, 64}, {68, 71, 76, 80}},  // E major, the harmonic-minor dominant
}};

using Progression = std::array<ChordName, 4>;
constexpr Progression VERSE = {Am, F, C, G};
constexpr Progression ANSWER = {F, G, Em, Am};
constexpr Progression BREAK = {Dm, Am, F, E};

const Chord& ChordOf(const Progression& p, int bar)
{
    // The bar may be absolute as long as its section starts on a multiple of 4; otherwise the
    // progression would start in its middle.
    return CHORDS[p[bar % 4]];
}

// ---- Melody --------------------------------------------------------------------------------

struct MelodyNote {
    int step;  // from the phrase start
    int length;
    int midi;  // -1 for a rest
};

// Reads a letter A to G, an optional '#' and a one-digit octave. A4 gives 12 * (4 + 1) + 9 = 69,
// and G#4 gives 60 + 8 = 68. Octaves change at C, so B4 is 71 and C5 is 72. A name that is too
// short throws from at().
int ParsePitch(const std::string& name)
{
    static constexpr int CLASS[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (name == "-") return -1;
    int pc = CLASS[name.at(0) - 'A'];
    std::size_t i = 1;
    if (name.at(i) == '#') {
        ++pc;
        ++i;
    }
    return 12 * (name.at(i) - '0' + 1) + pc;
}

// "E5:3 A5:3 -:2" -> notes with lengths in sixteenths; '|' marks bar lines and is checked.
std::vector<MelodyNote> ParseMelody(std::string_view text)
{
    std::vector<MelodyNote> notes;
    int step = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The last token has no space after it, so find returns npos and min turns that into the
        // end of the text.
        const std::size_t end = std::min(text.find(' ', pos), text.size());
        const std::string token(text.substr(pos, end - pos));
        pos = end + 1;
        if (token.empty()) continue;
        if (token == "|") {
            // The check happens at a bar mark, so a phrase needs a closing '|' to have its last
            // bar checked. It tests for a multiple of 16, which a double-length bar would also
            // pass.
            if (step % 16 != 0)
                throw std::logic_error("melody bar of wrong length near step " + std::to_string(step));
            continue;
        }
        const std::size_t colon = token.find(':');
        const int length = std::stoi(token.substr(colon + 1));
        // Rests are stored too, with pitch -1; Melody skips them when playing.
        notes.push_back({step, length, ParsePitch(token.substr(0, colon))});
        step += length;
    }
    return notes;
}

// A phrase fills four bars, 64 steps, because MainPart starts the next one four bars later.
constexpr std::string_view PHRASE_A = "E5:3 A5:3 E5:2 D5:2 C5:2 B4:2 C5:2 | A4:6 C5:2 F5:4 E5:2 C5:2 | "
                                      "E5:3 G5:3 E5:2 D5:2 C5:2 D5:2 E5:2 | D5:6 B4:2 G4:4 -:4 |";
constexpr std::string_view PHRASE_A2 = "E5:3 A5:3 E5:2 D5:2 C5:2 B4:2 C5:2 | A4:6 C5:2 F5:4 G5:2 A5:2 | "
                                       "G5:3 E5:3 C5:2 D5:2 E5:2 G5:2 E5:2 | D5:4 B4:2 D5:2 G5:4 F5:2 E5:2 |";
constexpr std::string_view PHRASE_B = "A5:2 G5:2 F5:2 E5:2 F5:4 C5:4 | G5:2 F5:2 E5:2 D5:2 E5:4 B4:4 | "
                                      "E5:2 D5:2 C5:2 B4:2 C5:2 B4:2 G4:2 B4:2 | A4:8 E5:4 A5:4 |";
constexpr std::string_view PHRASE_BREAK = "F5:8 E5:4 D5:4 | E5:12 -:4 | C5:8 D5:4 A4:4 | G#4:12 B4:4 |";

// ---- Instruments ---------------------------------------------------------------------------

void Kick(Buses& b, int step, double gain)
{
    NoiseSource noise(Seed(step, 0x4b1c));
    double phase = 0.0;
    constexpr double LENGTH = 0.45;
    Place(b, StepFrame(step), LENGTH, gain, {0.0, 0.0, 0.0}, [&](double t) {
        const double hz = 48.0 + 115.0 * std::exp(-t / 0.032);
        // The pitch drops from 163 Hz towards 48 Hz, so the phase is summed sample by sample.
        // Computing sin(hz * t) from the current pitch alone would bend the sweep wrongly.
        phase += hz / SAMPLE_RATE;
        const double body = std::sin(TWO_PI * phase) * std::exp(-t / 0.28);
        const double click = 0.2 * noise.Next() * std::exp(-t / 0.0015);
        // The ramp over the first 0.8 ms starts the drum from zero, so the only click is the
        // intended noise burst.
        return (body + click) * std::min(1.0, t / 0.0008) * EndFade(t, LENGTH);
    });
}

void Snare(Buses& b, int step, double gain)
{
    NoiseSource noise(Seed(step, 0x53a7));
    StateVariableFilter tone;
    tone.Set(1900.0, 0.25);
    double phase = 0.0;
    constexpr double LENGTH = 0.4;
    Place(b, StepFrame(step), LENGTH, gain, {-0.12, 0.0, 0.35}, [&](double t) {
        // The body falls from 235 Hz to 175 Hz and is gone quickly, with a time constant of 45 ms
        // against 120 ms for the rattle.
        phase += (175.0 + 60.0 * std::exp(-t / 0.01)) / SAMPLE_RATE;
        const double body = 0.7 * std::sin(TWO_PI * phase) * std::exp(-t / 0.045);
        const double rattle = 1.4 * tone.Bandpass(noise.Next()) * std::exp(-t / 0.12);
        return (body + rattle) * std::min(1.0, t / 0.0005) * EndFade(t, LENGTH);
    });
}

void Hat(Buses& b, int step, double gain, bool open)
{
    NoiseSource noise(Seed(step, open ? 0x0fe7 : 0xc105));
    StateVariableFilter air;
    air.Set(7800.0, 0.15);
    // An open hat rings for 0.5 s, a little over four steps. Later closed hats do not cut it off;
    // they add to it.
    const double decay = open ? 0.14 : 0.022;
    const double length = open ? 0.5 : 0.12;
    Place(b, StepFrame(step), length, gain, {0.38, 0.0, 0.1},
          [&](double t) { return air.Highpass(noise.Next()) * std::exp(-t / decay) * EndFade(t, length); });
}

void Crash(Buses& b, int step, double gain)
{
    for (int side = 0; side < 2; ++side) {
        // The two sides get different salts and so unrelated noise, which sounds wide. The same
        // noise on both sides would merge into one source in the centre.
        NoiseSource noise(Seed(step, 0xc7a5 + side));
        StateVariableFilter air;
        air.Set(5200.0, 0.1);
        constexpr double LENGTH = 2.5;
        Place(b, StepFrame(step), LENGTH, gain, {side ? 0.8 : -0.8, 0.0, 0.3}, [&](double t) {
            return air.Highpass(noise.Next()) * std::exp(-t / 0.7) * std::min(1.0, t / 0.001) *
                   EndFade(t, LENGTH);
        });
    }
}

// Filtered noise that rises in pitch and level, leading into a new section.
void Riser(Buses& b, int step, int steps, double gain)
{
    const double length = steps * STEP_SECONDS;
    for (int side = 0; side < 2; ++side) {
        NoiseSource noise(Seed(step, 0x7153 + side));
        StateVariableFilter sweep;
        Place(b, StepFrame(step), length, gain, {side ? 0.7 : -0.7, 0.0, 0.4}, [&](double t) {
            const double x = t / length;
            // The centre frequency climbs by equal ratios: 300 Hz at the start, about 1342 Hz
            // halfway and 6000 Hz at the end.
            sweep.Modulate(300.0 * std::pow(20.0, x), 0.55);
            return sweep.Bandpass(noise.Next()) * x * x * EndFade(t, length);
        });
    }
}

// Under a four-to-the-floor kick the bass ducks at every beat, so the two never pile up.
double KickDuck(int step, double t)
{
    // The position in the beat comes from the step plus the time within the note, so a note held
    // over a beat ducks again there. The gain is 0.15 on the beat, 0.575 after 70 ms and 1 from
    // 140 ms on.
    const double sinceBeat = std::fmod((step % 4) * STEP_SECONDS + t, 4 * STEP_SECONDS);
    const double x = std::min(1.0, sinceBeat / 0.14);
    return 0.15 + 0.85 * x * x * (3.0 - 2.0 * x);
}

// Two saws about 4 cents either side of the note pass through a filter that opens to 4.5 times the
// cutoff and closes again. The sine runs at the note's own pitch and bypasses the filter, so a low
// cutoff does not thin out the bottom.
void Bass(Buses& b, int step, int length, int midi, double gain, double cutoff, bool ducked)
{
    BlepOscillator sawA(BlepOscillator::Shape::Saw), sawB(BlepOscillator::Shape::Saw);
    sawB.SetPhase(0.37);
    StateVariableFilter filter;
    const Adsr env{0.003, 0.18, 0.65, 0.035};
    const double gate = length * STEP_SECONDS * 0.85;
    const double hz = MidiToHz(midi);
    double subPhase = 0.0;
    // Adsr::Level reaches zero six release times after the gate, so rendering up to there avoids a
    // cut. The other instruments with an envelope do the same.
    Place(b, StepFrame(step), gate + 6 * env.release, gain, {-0.22, 0.0, 0.0}, [&](double t) {
        filter.Modulate(cutoff * (1.0 + 3.5 * std::exp(-t / 0.07)), 0.35);
        const double osc = sawA.Next(hz * 0.9977) + sawB.Next(hz * 1.0023);
        subPhase += hz / SAMPLE_RATE;
        const double sub = 0.9 * std::sin(TWO_PI * subPhase);  // the body the band meter sees
        return (filter.Lowpass(0.5 * osc) + sub) * env.Level(t, gate) * (ducked ? KickDuck(step, t) : 1.0);
    });
}

// Three saws, 9 cents apart and spread from left to right, make up one note. The slow attack and
// the release, which rings for up to 4.8 s after the bar, blend one chord into the next.
void PadNote(Buses& b, int step, double seconds, int midi, double gain, double cutoff)
{
    const Adsr env{0.35, 1.2, 0.75, 0.8};
    constexpr std::array<double, 3> DETUNE = {-0.09, 0.0, 0.09};  // semitones
    constexpr std::array<double, 3> PAN = {-0.75, 0.05, 0.75};
    for (std::size_t v = 0; v < DETUNE.size(); ++v) {
        BlepOscillator saw(BlepOscillator::Shape::Saw);
        // Start phases differ by voice and by note, so that the saws of a chord do not all jump at
        // the same instant.
        saw.SetPhase(0.29 * static_cast<double>(v + 1) + 0.013 * midi);
        StateVariableFilter filter;
        filter.Set(cutoff, 0.2);
        const double hz = MidiToHz(midi + DETUNE[v]);
        Place(b, StepFrame(step), seconds + 6 * env.release, gain, {PAN[v], 0.0, 0.55}, [&](double t) {
            const double wobble = 1.0 + 0.0015 * std::sin(TWO_PI * (0.3 + 0.07 * v) * t);
            return filter.Lowpass(saw.Next(hz * wobble)) * env.Level(t, seconds);
        });
    }
}

void ArpNote(Buses& b, int step, int midi, double gain, double cutoff)
{
    BlepOscillator pulse(BlepOscillator::Shape::Pulse, 0.25);
    StateVariableFilter filter;
    filter.Set(cutoff, 0.3);
    const Adsr env{0.002, 0.09, 0.25, 0.05};
    // The gate closes after 0.55 of a step, but the release lasts another 0.3 s, so neighbouring
    // notes overlap softly.
    const double gate = 0.55 * STEP_SECONDS;
    const double hz = MidiToHz(midi);
    Place(b, StepFrame(step), gate + 6 * env.release, gain, {-0.55, 0.45, 0.2},
          [&](double t) { return filter.Lowpass(pulse.Next(hz)) * env.Level(t, gate); });
}

void Stab(Buses& b, int step, int midi, double gain)
{
    BlepOscillator sawA(BlepOscillator::Shape::Saw), sawB(BlepOscillator::Shape::Saw);
    sawB.SetPhase(0.5);
    StateVariableFilter filter;
    // With a sustain of 0 the chord dies away by itself and is at about 0.2 when the gate closes.
    const Adsr env{0.002, 0.11, 0.0, 0.05};
    const double gate = 1.5 * STEP_SECONDS;
    const double hz = MidiToHz(midi);
    Place(b, StepFrame(step), gate + 6 * env.release, gain, {0.5, 0.3, 0.25}, [&](double t) {
        filter.Modulate(700.0 + 3200.0 * std::exp(-t / 0.06), 0.25);
        return filter.Lowpass(0.5 * (sawA.Next(hz * 0.996) + sawB.Next(hz * 1.004))) * env.Level(t, gate);
    });
}

void LeadNote(Buses& b, int step, int length, int midi, double gain, double pan)
{
    BlepOscillator saw(BlepOscillator::Shape::Saw);
    BlepOscillator square(BlepOscillator::Shape::Pulse, 0.5);
    square.SetPhase(0.25);
    StateVariableFilter filter;
    const Adsr env{0.008, 0.25, 0.72, 0.12};
    // Closing 20 ms early separates repeated notes. The length must be at least one step, which
    // leaves a gate of about 0.099 s.
    const double gate = length * STEP_SECONDS - 0.02;
    const double hz = MidiToHz(midi);
    Place(b, StepFrame(step), gate + 6 * env.release, gain, {pan, 0.35, 0.3}, [&](double t) {
        // Vibrato begins 0.15 s into the note and reaches its full 0.2 semitones at 0.4 s, so
        // short notes stay almost straight.
        const double depth = 0.2 * std::min(1.0, std::max(0.0, t - 0.15) / 0.25);
        const double f = hz * std::pow(2.0, depth * std::sin(TWO_PI * 5.5 * t) / 12.0);
        filter.Modulate(1800.0 + 2600.0 * std::exp(-t / 0.15), 0.2);
        return filter.Lowpass(saw.Next(f) + 0.55 * square.Next(f)) * env.Level(t, gate);
    });
}

// ---- Patterns, one bar each ----------------------------------------------------------------

void PadBar(Buses& b, int bar, const Chord& chord, double gain, double cutoff)
{
    for (int midi : chord.pad) PadNote(b, bar * 16, BAR_SECONDS, midi, gain, cutoff);
}

void ArpBar(Buses& b, int bar, const Chord& chord, double gain, double cutoff)
{
    // The six-step figure restarts with every bar: it runs twice in full, and the last four steps
    // climb through entries 0 to 3.
    static constexpr int ORDER[] = {0, 1, 2, 3, 2, 1};
    for (int s = 0; s < 16; ++s) {
        const int step = bar * 16 + s;
        ArpNote(b, step, chord.arp[ORDER[step % 6]], gain, cutoff);
    }
}

// The driving pattern fills all 16 steps and is ducked, so it belongs with a kick on every beat.
// The other pattern plays between the beats at full level. Octave is an offset in semitones.
void BassBar(Buses& b, int bar, const Chord& chord, double gain, double cutoff, bool driving)
{
    struct Hit {
        int step, length, octave;
    };
    static constexpr Hit ROLLING[] = {{0, 2, 0},   {2, 2, 12}, {4, 2, 0},  {6, 2, 12}, {8, 2, 0},
                                      {10, 2, 12}, {12, 1, 0}, {13, 1, 0}, {14, 2, 12}};
    static constexpr Hit PULSE[] = {{2, 2, 0}, {6, 2, 0}, {10, 2, 0}, {14, 2, 0}};
    const std::span<const Hit> hits = driving ? std::span<const Hit>(ROLLING) : std::span<const Hit>(PULSE);
    for (const Hit& h : hits)
        Bass(b, bar * 16 + h.step, h.length, chord.bass + h.octave, gain, cutoff, driving);
}

void StabBar(Buses& b, int bar, const Chord& chord, double gain)
{
    for (int s : {2, 6, 10, 14})
        for (int midi : chord.pad) Stab(b, bar * 16 + s, midi + 12, gain);
}

// A level of 0 leaves that drum out of the bar.
struct DrumLevels {
    double kick = 0.0, snare = 0.0, hat = 0.0, openHat = 0.0;
};

void DrumBar(Buses& b, int bar, DrumLevels level, bool fill)
{
    const int s0 = bar * 16;
    for (int s = 0; s < 16; s += 4)
        if (level.kick > 0.0) Kick(b, s0 + s, level.kick);
    if (level.snare > 0.0) {
        Snare(b, s0 + 4, level.snare);
        Snare(b, s0 + 12, level.snare);
        // The fill adds three hits after the second backbeat, at 0.55, 0.67 and 0.79 of the snare
        // level. It needs a snare level above 0.
        if (fill)
            for (int s : {13, 14, 15}) Snare(b, s0 + s, level.snare * (0.55 + 0.12 * (s - 13)));
    }
    for (int s = 0; s < 16; ++s) {
        const bool offbeat = s % 4 == 2;
        // An open hat replaces the closed one halfway between beats. With openHat at 0 the closed
        // hat plays there instead.
        if (offbeat && level.openHat > 0.0) Hat(b, s0 + s, level.openHat, true);
        else if (level.hat > 0.0) Hat(b, s0 + s, level.hat * (s % 2 ? 0.7 : 1.0), false);
    }
}

// Sixteenth snares growing louder through a bar, the classic lead-in to a drop.
void SnareRoll(Buses& b, int bar, double gain)
{
    // The first half of the bar has eighths and the second half sixteenths, 12 hits in all, rising
    // from 0.3 to 1.0 times the gain.
    for (int s = 0; s < 16; ++s)
        if (s >= 8 || s % 2 == 0) Snare(b, bar * 16 + s, gain * (0.3 + 0.7 * s / 15.0));
}

void Melody(Buses& b, int bar, std::string_view phrase, double gain, int transpose = 0, double pan = 0.28)
{
    for (const MelodyNote& n : ParseMelody(phrase))
        if (n.midi >= 0) LeadNote(b, bar * 16 + n.step, n.length, n.midi + transpose, gain, pan);
}

// ---- Arrangement ---------------------------------------------------------------------------

void Intro(Buses& b)
{
    for (int bar = 0; bar < 8; ++bar) {
        const Chord& c = ChordOf(VERSE, bar);
        PadBar(b, bar, c, 0.05, 900.0 + 80.0 * bar);
        ArpBar(b, bar, c, 0.05, 1200.0 + 150.0 * bar);
    }
}

void Build(Buses& b)
{
    for (int bar = 8; bar < 16; ++bar) {
        const Chord& c = ChordOf(VERSE, bar);
        const int k = bar - 8;
        PadBar(b, bar, c, 0.055, 1500.0 + 100.0 * k);
        ArpBar(b, bar, c, 0.06, 2400.0);
        // Kick and driving bass enter together at bar 12 (k = 4), so the ducking always has a kick
        // to make room for.
        BassBar(b, bar, c, 0.2 + 0.02 * k, 250.0 + 40.0 * k, k >= 4);
        DrumLevels d{k >= 4 ? 0.6 : 0.0, 0.0, 0.04 + 0.007 * k, 0.0};
        DrumBar(b, bar, d, false);
    }
    SnareRoll(b, 15, 0.35);
    // The riser covers bars 14 and 15 and ends exactly where the main part begins.
    Riser(b, 14 * 16, 32, 0.12);
}

// Each phrase takes four bars and uses the progression with the same index, so progressions needs
// at least as many entries as phrases. Doubling repeats the melody an octave lower, quieter and to
// the left.
void MainPart(Buses& b, int firstBar, std::span<const std::string_view> phrases,
              std::span<const Progression* const> progressions, bool doubled)
{
    for (std::size_t p = 0; p < phrases.size(); ++p) {
        const int phraseBar = firstBar + static_cast<int>(p) * 4;
        for (int k = 0; k < 4; ++k) {
            const int bar = phraseBar + k;
            const Chord& c = ChordOf(*progressions[p], k);
            PadBar(b, bar, c, 0.035, 2200.0);
            ArpBar(b, bar, c, 0.04, 3000.0);
            StabBar(b, bar, c, 0.055);
            BassBar(b, bar, c, 0.42, 420.0, true);
            // The snare fill falls in bars 23 and 31 of the first run and in bar 51 of the second.
            const bool lastOfEight = (bar - firstBar) % 8 == 7;
            DrumBar(b, bar, {0.62, 0.3, 0.065, 0.07}, lastOfEight);
        }
        Melody(b, phraseBar, phrases[p], 0.27);
        if (doubled) Melody(b, phraseBar, phrases[p], 0.1, -12, -0.5);
    }
    Crash(b, firstBar * 16, 0.16);
    // In the eight-bar return this crash lands on bar 52, the first bar of the outro.
    Crash(b, (firstBar + 8) * 16, 0.12);
}

void Breakdown(Buses& b)
{
    for (int bar = 32; bar < 40; ++bar) {
        const Chord& c = ChordOf(BREAK, bar);
        PadBar(b, bar, c, 0.06, 1100.0);
        ArpBar(b, bar, c, 0.04, 1600.0);
    }
    // The four-chord progression plays twice, and the melody joins for the second time round.
    Melody(b, 36, PHRASE_BREAK, 0.07);
    Riser(b, 38 * 16, 32, 0.1);
}

void Build2(Buses& b)
{
    for (int bar = 40; bar < 44; ++bar) {
        const Chord& c = ChordOf(VERSE, bar);
        PadBar(b, bar, c, 0.05, 1800.0);
        ArpBar(b, bar, c, 0.055, 2800.0);
        BassBar(b, bar, c, 0.38, 360.0, true);
        // The backbeat enters at bar 42, and in bar 43 the roll plays on top of it.
        DrumBar(b, bar, {0.62, bar >= 42 ? 0.28 : 0.0, 0.06, 0.0}, false);
    }
    SnareRoll(b, 43, 0.4);
    Riser(b, 42 * 16, 32, 0.14);
}

void Outro(Buses& b)
{
    for (int bar = 52; bar < 56; ++bar) {
        const Chord& c = ChordOf(VERSE, bar);
        const int k = bar - 52;
        // Levels and cutoffs sink towards those of bar 0, so the loop joins smoothly: the last pad
        // has cutoff 1100 against 900 at the start.
        PadBar(b, bar, c, 0.055 - 0.001 * k, 1700.0 - 200.0 * k);
        ArpBar(b, bar, c, 0.055 - 0.0015 * k, 2200.0 - 250.0 * k);
    }
}

// The bar ranges here must agree with the table in SongSections, which is written out separately.
void Arrange(Buses& b)
{
    Intro(b);
    Build(b);
    static constexpr std::string_view MAIN_PHRASES[] = {PHRASE_A, PHRASE_A2, PHRASE_B, PHRASE_A2};
    static constexpr const Progression* MAIN_CHORDS[] = {&VERSE, &VERSE, &ANSWER, &VERSE};
    MainPart(b, 16, MAIN_PHRASES, MAIN_CHORDS, false);
    Breakdown(b);
    Build2(b);
    static constexpr std::string_view RETURN_PHRASES[] = {PHRASE_A, PHRASE_A2};
    static constexpr const Progression* RETURN_CHORDS[] = {&VERSE, &VERSE};
    MainPart(b, 44, RETURN_PHRASES, RETURN_CHORDS, true);
    Outro(b);
}

}  // namespace

const std::vector<Section>& SongSections()
{
    // Sections follow one another without gaps, and the last one ends at SONG_BARS. The list is
    // built on the first call and lives on, so the returned reference stays valid.
    static const std::vector<Section> sections = {
        {"intro", 0, 8, false},       {"build", 8, 16, true},    {"main", 16, 32, true},
        {"breakdown", 32, 40, false}, {"build 2", 40, 44, true}, {"return", 44, 52, true},
        {"outro", 52, 56, false},
    };
    return sections;
}

StereoBuffer RenderSong()
{
    Buses buses;
    Arrange(buses);
    // The dry bus becomes the mix without a copy and must not be read from buses afterwards.
    StereoBuffer mix = std::move(buses.dry);
    // The echo time is three sixteenths, 15750 frames or about 0.357 s, so the repeats stay in
    // rhythm.
    PingPongDelay(buses.delay, mix, 3 * FRAMES_PER_STEP, 0.42, 0.35);
    Reverb(buses.reverb, mix, 0.86, 0.3, 1.0);
    // Folding follows the effects so that their tails wrap as well, and precedes the limiter
    // because the added tails can raise the peaks.
    WrapTail(mix, SONG_FRAMES);
    LimitLooped(mix, 0.78, SAMPLE_RATE / 200, 0.25);
    return mix;
}

}  // namespace media
