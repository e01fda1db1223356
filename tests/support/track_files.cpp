/*
 * Makes test audio and compares signals. A TSignal is sampled frame by frame into a WAV or FLAC
 * through libsndfile; for a lossy format the same writer first makes a temporary WAV, which ffmpeg
 * encodes into the wanted file. Failures come back as text and success as an empty string. Sine
 * and Sines supply signals, and BestCorrelation tells how closely samples follow one that may be
 * shifted in time.
 */
#include "support/track_files.h"

#include "support/child_process.h"

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>

namespace vxtest {

const char* ExtensionOf(TTrackFormat format)
{
    switch (format) {
    case TTrackFormat::WAV: return "wav";
    case TTrackFormat::FLAC: return "flac";
    case TTrackFormat::OGG: return "ogg";
    case TTrackFormat::OPUS: return "opus";
    case TTrackFormat::MP3: return "mp3";
    }
    return "";
}

bool IsLossy(TTrackFormat format)
{
    return format != TTrackFormat::WAV && format != TTrackFormat::FLAC;
}

namespace {

struct TSndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

std::string WriteLossless(const std::string& path, const TTrackSpec& spec, const TSignal& signal, int format)
{
    SF_INFO info{};
    info.samplerate = spec.hertz;
    info.channels = spec.channels;
    info.format = format;
    std::unique_ptr<SNDFILE, TSndfileCloser> file(sf_open(path.c_str(), SFM_WRITE, &info));
    // No handle exists after a failed open, so the reason is asked for with a null one, which
    // gives libsndfile's last open error.
    if (!file) return std::string("cannot write ") + path + ": " + sf_strerror(nullptr);
    if (!spec.artist.empty()) sf_set_string(file.get(), SF_STR_ARTIST, spec.artist.c_str());
    if (!spec.title.empty()) sf_set_string(file.get(), SF_STR_TITLE, spec.title.c_str());
    const auto frames = static_cast<long long>(std::llround(spec.seconds * spec.hertz));
    std::vector<float> block;
    // Writes in blocks to keep memory small: 100000 frames go out as 65536 and then 34464. Time is
    // counted from at + i, so the signal runs on unbroken across blocks.
    for (long long at = 0; at < frames; at += 65536) {
        const long long n = std::min(65536LL, frames - at);
        block.resize(std::size_t(n * spec.channels));
        for (long long i = 0; i < n; ++i)
            for (int c = 0; c < spec.channels; ++c)
                block[std::size_t(i * spec.channels + c)] = static_cast<float>(signal(c, double(at + i) / spec.hertz));
        if (sf_writef_float(file.get(), block.data(), n) != n) return "cannot write " + path;
    }
    return {};
}

// Makes one POSIX shell word: it's becomes 'it'\''s', closing the quotes, adding an escaped quote
// and opening them again.
std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::string WriteTrack(const std::string& path, const TTrackSpec& spec, const TSignal& signal)
{
    if (spec.format == TTrackFormat::WAV) return WriteLossless(path, spec, signal, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    if (spec.format == TTrackFormat::FLAC) return WriteLossless(path, spec, signal, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    if (!OnPath("ffmpeg")) return NO_ENCODER;
    // A float source spares the lossy encoder a first rounding to 16 bits. It carries no tags, so
    // the result gets them only from the -metadata options.
    const std::string wav = path + ".source.wav";
    TTrackSpec plain = spec;
    plain.artist.clear();
    plain.title.clear();
    if (std::string why = WriteLossless(wav, plain, signal, SF_FORMAT_WAV | SF_FORMAT_FLOAT); !why.empty()) return why;
    const std::string codec = !spec.encoder.empty()                  ? spec.encoder
                              : spec.format == TTrackFormat::OGG  ? "-c:a libvorbis -q:a 6"
                              : spec.format == TTrackFormat::OPUS ? "-c:a libopus -b:a 160k"
                                                                  : "-c:a libmp3lame -b:a 256k";
    std::string command = "ffmpeg -nostdin -v error -y -i " + Quoted(wav) + " " + codec;
    if (!spec.artist.empty()) command.append(" -metadata artist=").append(Quoted(spec.artist));
    if (!spec.title.empty()) command.append(" -metadata title=").append(Quoted(spec.title));
    command.append(" ").append(Quoted(path)).append(" 2>&1");
    const std::string output = RunCommand(command);
    // The error_code overload reports a failed removal without throwing, so a leftover source does
    // not hide ffmpeg's outcome.
    std::error_code ignored;
    std::filesystem::remove(wav, ignored);
    if (!std::filesystem::exists(path)) return "ffmpeg made no " + path + ": " + output;
    return {};
}

TSignal Sine(double hertz, double amplitude)
{
    return [=](int, double t) { return amplitude * std::sin(2 * std::numbers::pi * hertz * t); };
}

TSignal Sines(std::vector<double> frequencies, double amplitude)
{
    return [=](int c, double t) {
        const double f = frequencies.at(std::size_t(c));
        return f == 0 ? 0.0 : amplitude * std::sin(2 * std::numbers::pi * f * t);
    };
}

}  // namespace vxtest

namespace vxtest {

double BestCorrelation(const std::vector<double>& heard, const std::vector<double>& expected, int maxLag, int* lag)
{
    // Below the lowest possible correlation of -1, so the first lag is stored at once; as only a
    // greater value replaces it, ties keep the lowest lag.
    double best = -2;
    const auto h = static_cast<long long>(heard.size()), e = static_cast<long long>(expected.size());
    for (int l = -maxLag; l <= maxLag; ++l) {
        double hh = 0, ee = 0, he = 0;
        // Starts where both indices are valid: at lag -3, i begins at 3 so that heard is read from
        // 0.
        for (long long i = std::max(0LL, -static_cast<long long>(l)); i < e && i + l < h; ++i) {
            const double a = heard[std::size_t(i + l)], b = expected[std::size_t(i)];
            hh += a * a;
            ee += b * b;
            he += a * b;
        }
        // Each lag is scaled by the energy of its own overlap, so loudness does not matter;
        // silence or no overlap counts as 0.
        const double c = hh > 0 && ee > 0 ? he / std::sqrt(hh * ee) : 0;
        if (c > best) {
            best = c;
            if (lag) *lag = l;
        }
    }
    return best;
}

}  // namespace vxtest
