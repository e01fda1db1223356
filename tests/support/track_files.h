#pragma once
// Music tracks of every format made on the fly: WAV and FLAC written through libsndfile, OGG
// Vorbis, Opus and MP3 encoded from such a WAV by ffmpeg when it is on PATH.

#include <functional>
#include <string>
#include <vector>

namespace vxtest {

enum class TTrackFormat { WAV, FLAC, OGG, OPUS, MP3 };
inline constexpr TTrackFormat TRACK_FORMATS[] = {TTrackFormat::WAV, TTrackFormat::FLAC, TTrackFormat::OGG,
                                                 TTrackFormat::OPUS, TTrackFormat::MP3};

// "wav", "flac", "ogg", "opus", "mp3".
const char* ExtensionOf(TTrackFormat format);
// Lossy formats only come close to the signal.
bool IsLossy(TTrackFormat format);

// A channel's value in -1 ... 1 at a time in seconds.
using TSignal = std::function<double(int channel, double seconds)>;

struct TTrackSpec {
    TTrackFormat format = TTrackFormat::WAV;
    int hertz = 44100;
    int channels = 2;
    double seconds = 1.0;
    std::string artist = {};  // tags, none when empty
    std::string title = {};
    std::string encoder = {};  // ffmpeg's codec options in place of the format's usual ones
};

// Writes the track to path: empty when it is there, else why not (a missing encoder is
// "no ffmpeg on PATH", which tests take for a reason to skip).
std::string WriteTrack(const std::string& path, const TTrackSpec& spec, const TSignal& signal);
inline constexpr const char* NO_ENCODER = "no ffmpeg on PATH";

// A sine of the frequency at the amplitude.
TSignal Sine(double hertz, double amplitude = 0.5);
// In channel c a sine of frequencies[c] Hz (0: silence).
TSignal Sines(std::vector<double> frequencies, double amplitude = 0.5);

}  // namespace vxtest

namespace vxtest {

// The highest normalised correlation of heard against expected over the lags -maxLag ... maxLag
// (heard[i + lag] against expected[i]), over the frames both hold; its lag in *lag.
double BestCorrelation(const std::vector<double>& heard, const std::vector<double>& expected, int maxLag,
                       int* lag = nullptr);

}  // namespace vxtest
