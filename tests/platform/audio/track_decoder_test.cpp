#include "platform/audio/resampler.h"
#include "platform/audio/track_decoder.h"
#include "support/folders.h"
#include "support/track_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>

namespace {

using namespace vxtest;

struct TDecoded {
    std::vector<double> left, right;
};

// Every frame of the track, or as far as it goes; a broken read ends it. Bounded, so a decoder
// that never ends fails instead of hanging.
TDecoded DecodeAll(TTrackDecoder& decoder, long long* result = nullptr)
{
    TDecoded d;
    std::vector<std::int16_t> block(2 * 4096);
    long long n = 0;
    for (int reads = 0; reads < 100000; ++reads) {
        n = decoder.Read(block.data(), 4096);
        if (n <= 0) break;
        for (long long i = 0; i < n; ++i) {
            d.left.push_back(block[std::size_t(2 * i)] / 32768.0);
            d.right.push_back(block[std::size_t(2 * i + 1)] / 32768.0);
        }
    }
    if (result) *result = n;
    return d;
}

std::vector<double> Expected(const std::function<double(double)>& f, std::size_t frames, long long from = 0)
{
    std::vector<double> v(frames);
    for (std::size_t i = 0; i < frames; ++i) v[i] = f(double(from + static_cast<long long>(i)) / TRACK_HERTZ);
    return v;
}

double Sin(double hertz, double t)
{
    return std::sin(2 * std::numbers::pi * hertz * t);
}

// A tone that rises by 200 Hz a second from its frequency, so that a lag of whole periods does
// not pass for none.
double Chirp(double hertz, double t)
{
    return std::sin(2 * std::numbers::pi * (hertz * t + 100 * t * t));
}

// In channel c a chirp from frequencies[c] (50: a steady sine, as an LFE carries; 0: silence).
TSignal Chirps(std::vector<double> frequencies, double amplitude)
{
    return [=](int c, double t) {
        const double f = frequencies.at(std::size_t(c));
        return f == 0 ? 0.0 : amplitude * (f == 50 ? Sin(f, t) : Chirp(f, t));
    };
}

struct TCase {
    TTrackFormat format;
    int hertz;
    int channels;
};

std::string CaseName(const testing::TestParamInfo<TCase>& info)
{
    return std::string(ExtensionOf(info.param.format)) + "_" + std::to_string(info.param.hertz) + "_" +
           std::to_string(info.param.channels) + "ch";
}

class TrackFormats : public testing::TestWithParam<TCase> {};

// In the file: mono a chirp from 440 Hz; stereo from 440 Hz left, from 660 Hz right; 5.1 from
// 440 Hz front left, from 660 Hz front right, from 550 Hz centre and a 50 Hz LFE, which the
// downmix leaves out.
TEST_P(TrackFormats, DecodeToTheSignalAt44100HzStereo)
{
    const TCase c = GetParam();
    const std::string path = ScratchDir("track_formats") + "/track." + ExtensionOf(c.format);
    const std::vector<double> frequencies = c.channels == 1   ? std::vector<double>{440}
                                            : c.channels == 2 ? std::vector<double>{440, 660}
                                                              : std::vector<double>{440, 660, 550, 50, 0, 0};
    const TTrackSpec spec{.format = c.format, .hertz = c.hertz, .channels = c.channels, .seconds = 1.0};
    const std::string why = WriteTrack(path, spec, Chirps(frequencies, 0.4));
    if (why == NO_ENCODER) GTEST_SKIP() << why;
    ASSERT_EQ(why, "");

    std::string error;
    const auto decoder = TTrackDecoder::Open(path, error);
    ASSERT_TRUE(decoder) << error;
    const TDecoded d = DecodeAll(*decoder);
    // Lossy encoders pad a little; the lengths are within a frame of a second.
    EXPECT_NEAR(double(d.left.size()), TRACK_HERTZ, IsLossy(c.format) ? 2500 : 2);
    if (decoder->Length() >= 0) {
        EXPECT_NEAR(double(decoder->Length()), TRACK_HERTZ, IsLossy(c.format) ? 2500 : 2);
    }

    const double k = 1 / (1 + 2 * std::numbers::sqrt2 / 2);
    std::function<double(double)> left = [](double t) { return 0.4 * Chirp(440, t); };
    std::function<double(double)> right = c.channels == 1 ? left : [](double t) { return 0.4 * Chirp(660, t); };
    if (c.channels == 6) {
        left = [k](double t) { return 0.4 * k * (Chirp(440, t) + std::numbers::sqrt2 / 2 * Chirp(550, t)); };
        right = [k](double t) { return 0.4 * k * (Chirp(660, t) + std::numbers::sqrt2 / 2 * Chirp(550, t)); };
    }
    const double minimum = IsLossy(c.format) ? 0.99 : 0.999;
    int lag = 0;
    // The edges, where a resampler's filter or a codec's window start, are left out.
    const std::size_t skip = 4000, frames = 20000, maxLag = 1200;
    ASSERT_GT(d.left.size(), skip + frames + maxLag);
    const std::vector<double> heardLeft(d.left.begin() + skip, d.left.begin() + skip + frames + maxLag);
    const std::vector<double> heardRight(d.right.begin() + skip, d.right.begin() + skip + frames + maxLag);
    EXPECT_GE(BestCorrelation(heardLeft, Expected(left, frames, skip), maxLag, &lag), minimum);
    const int leftLag = lag;
    EXPECT_GE(BestCorrelation(heardRight, Expected(right, frames, skip), maxLag, &lag), minimum);
    EXPECT_LE(std::abs(lag - leftLag), 1) << "both channels keep time together";
    if (!IsLossy(c.format)) {
        EXPECT_EQ(lag, 0);
    }
    if (c.format == TTrackFormat::WAV && c.hertz == TRACK_HERTZ) {
        // At the mixer's own rate the samples pass unchanged.
        for (std::size_t i = 0; i < 1000; ++i) EXPECT_NEAR(d.left[i], std::round(left(i / 44100.0) * 32767) / 32768, 1.5 / 32768);
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllFormats, TrackFormats,
    testing::Values(TCase{TTrackFormat::WAV, 44100, 1}, TCase{TTrackFormat::WAV, 48000, 2},
                    TCase{TTrackFormat::WAV, 22050, 6}, TCase{TTrackFormat::FLAC, 96000, 2},
                    TCase{TTrackFormat::FLAC, 8000, 1}, TCase{TTrackFormat::FLAC, 44100, 6},
                    TCase{TTrackFormat::OGG, 44100, 2}, TCase{TTrackFormat::OGG, 32000, 1},
                    TCase{TTrackFormat::OGG, 48000, 6}, TCase{TTrackFormat::OPUS, 48000, 2},
                    TCase{TTrackFormat::OPUS, 24000, 1}, TCase{TTrackFormat::OPUS, 48000, 6},
                    TCase{TTrackFormat::MP3, 44100, 2}, TCase{TTrackFormat::MP3, 48000, 1},
                    TCase{TTrackFormat::MP3, 22050, 2}),
    CaseName);

TEST(TrackDecoder, SeeksToA44100HzFrameAtAnyRate)
{
    const std::string dir = ScratchDir("track_seek");
    for (const int hertz : {44100, 48000}) {
        for (const TTrackFormat format : {TTrackFormat::WAV, TTrackFormat::MP3}) {
            SCOPED_TRACE(std::to_string(hertz) + " " + ExtensionOf(format));
            const std::string path = dir + "/seek" + std::to_string(hertz) + "." + ExtensionOf(format);
            const std::string why = WriteTrack(path, {.format = format, .hertz = hertz, .channels = 1, .seconds = 2.0}, Chirps({300}, 0.5));
            if (why == NO_ENCODER) continue;
            ASSERT_EQ(why, "");
            std::string error;
            const auto decoder = TTrackDecoder::Open(path, error);
            ASSERT_TRUE(decoder) << error;
            // Forwards, backwards and past the end.
            for (const long long to : {60000LL, 10000LL}) {
                ASSERT_TRUE(decoder->Seek(to));
                std::vector<std::int16_t> block(2 * 8000);
                ASSERT_EQ(decoder->Read(block.data(), 8000), 8000);
                std::vector<double> heard;
                for (std::size_t i = 2000; i < 8000; ++i) heard.push_back(block[2 * i] / 32768.0);
                int lag = 99;
                EXPECT_GE(BestCorrelation(heard, Expected([](double t) { return Chirp(300, t); }, 5000, to + 2000), 200, &lag),
                          IsLossy(format) ? 0.99 : 0.999);
                EXPECT_LE(std::abs(lag), IsLossy(format) ? 100 : 1);
            }
            ASSERT_TRUE(decoder->Seek(10 * TRACK_HERTZ));
            std::vector<std::int16_t> block(2 * 100);
            EXPECT_EQ(decoder->Read(block.data(), 100), 0);
        }
    }
}

// An MP3 plays to its real end and its length says so, whatever its first frames or its tag
// promise: a VBR file without a Xing tag, whose length libmpg123 can only estimate, and a file cut
// in half, whose tag still gives the whole. A seek goes as far.
TEST(TrackDecoder, AnMp3PlaysToItsRealEndAndItsLengthSaysSo)
{
    const std::string dir = ScratchDir("track_mp3_length");
    struct {
        const char* name;
        TTrackSpec spec;
        bool cut;
        double seconds;  // what is left of it
    } const cases[] = {
        {"vbr", {.format = TTrackFormat::MP3, .hertz = 44100, .channels = 2, .seconds = 20.0,
                 .encoder = "-c:a libmp3lame -q:a 4 -write_xing 0"}, false, 20.0},
        {"cut", {.format = TTrackFormat::MP3, .hertz = 48000, .channels = 2, .seconds = 8.0}, true, 4.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name + ".mp3";
        const std::string why = WriteTrack(path, c.spec, Chirps({300, 500}, 0.4));
        if (why == NO_ENCODER) GTEST_SKIP() << why;
        ASSERT_EQ(why, "");
        if (c.cut) {
            std::vector<std::uint8_t> bytes = ReadBytes(path);
            bytes.resize(bytes.size() / 2);
            ASSERT_TRUE(WriteBytes(path, bytes));
        }
        std::string error;
        const auto decoder = TTrackDecoder::Open(path, error);
        ASSERT_TRUE(decoder) << error;
        long long last = 99;
        const TDecoded d = DecodeAll(*decoder, &last);
        EXPECT_EQ(last, 0) << decoder->Error();
        // The encoder's delay and padding, where no tag takes them off, are some 50 ms; a cut
        // ends within a frame of the half.
        EXPECT_NEAR(double(d.left.size()) / TRACK_HERTZ, c.seconds, 0.06);
        EXPECT_NEAR(double(decoder->Length()), double(d.left.size()), 2);

        ASSERT_TRUE(decoder->Seek(std::llround((c.seconds - 1.5) * TRACK_HERTZ)));
        const TDecoded rest = DecodeAll(*decoder);
        EXPECT_NEAR(double(rest.left.size()) / TRACK_HERTZ, 1.5, 0.06);
    }
}

// Truncated files and files with garbage in the middle: each read ends, with an end or with -1
// and a message, and a decoder that broke stays broken.
TEST(TrackDecoder, DamagedFilesEndOrBreakCleanly)
{
    const std::string dir = ScratchDir("track_damage");
    std::mt19937 random(39);
    for (const TTrackFormat format : TRACK_FORMATS) {
        const std::string path = dir + "/whole." + ExtensionOf(format);
        const std::string why = WriteTrack(path, {.format = format, .hertz = 48000, .channels = 2, .seconds = 3.0}, Sines({440, 660}));
        if (why == NO_ENCODER) continue;
        ASSERT_EQ(why, "");
        const std::vector<std::uint8_t> whole = ReadBytes(path);
        for (const bool truncate : {true, false}) {
            SCOPED_TRACE(std::string(ExtensionOf(format)) + (truncate ? " truncated" : " garbage"));
            std::vector<std::uint8_t> bytes = whole;
            if (truncate) {
                bytes.resize(bytes.size() / 2);
            } else {
                for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 8192; ++i)
                    bytes[i] = static_cast<std::uint8_t>(random());
            }
            const std::string damaged = dir + "/damaged." + ExtensionOf(format);
            ASSERT_TRUE(WriteBytes(damaged, bytes));
            // libmpg123 reads quietly: its notes on the damage would go to stderr. (libsndfile's own
            // look at an MP3's first frames, to tell its format, may still speak of a cut file's tag.)
            const bool quiet = format == TTrackFormat::MP3 && !truncate;
            if (quiet) testing::internal::CaptureStderr();
            std::string error;
            const auto decoder = TTrackDecoder::Open(damaged, error);
            long long last = 0;
            const TDecoded d = decoder ? DecodeAll(*decoder, &last) : TDecoded{};
            if (quiet) {
                EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            }
            if (!decoder) {
                EXPECT_NE(error.find(damaged), std::string::npos) << error;
                continue;
            }
            EXPECT_LE(d.left.size(), std::size_t(4 * TRACK_HERTZ));
            EXPECT_TRUE(last == 0 || last == -1) << last;
            if (last == -1) {
                EXPECT_NE(decoder->Error().find(damaged), std::string::npos) << decoder->Error();
                std::int16_t frame[2];
                EXPECT_EQ(decoder->Read(frame, 1), -1);
            }
        }
    }
}

TEST(TrackDecoder, AFileThatIsNoTrackIsNamedInTheError)
{
    const std::string dir = ScratchDir("track_refused");
    std::ofstream(dir + "/notes.mp3") << "not music at all, only words in a file named like music\n";
    std::ofstream(dir + "/empty.flac");
    std::filesystem::create_directory(dir + "/folder.ogg");
    for (const std::string name : {"notes.mp3", "empty.flac", "folder.ogg", "missing.wav"}) {
        std::string error;
        EXPECT_FALSE(TTrackDecoder::Open(dir + "/" + name, error));
        EXPECT_NE(error.find(dir + "/" + name), std::string::npos) << error;
    }
}

TEST(TrackDecoder, NamesATrackByItsTagsElseByItsFileName)
{
    const std::string dir = ScratchDir("track_names");
    struct {
        std::string file, artist, title, name;
    } const cases[] = {
        {"a.flac", "Björk", "Jóga", "Björk - Jóga"},
        {"b.wav", "", "Only A Title", "Only A Title"},
        {"c.mp3", "Only An Artist", "", "Only An Artist"},
        {"Ünïcødé file.ogg", "", "", "Ünïcødé file"},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/" + c.file;
        const auto format = std::filesystem::path(c.file).extension() == ".flac" ? TTrackFormat::FLAC
                            : std::filesystem::path(c.file).extension() == ".wav" ? TTrackFormat::WAV
                            : std::filesystem::path(c.file).extension() == ".mp3" ? TTrackFormat::MP3
                                                                                  : TTrackFormat::OGG;
        TTrackSpec spec{format, 44100, 1, 0.2, c.artist, c.title};
        const std::string why = WriteTrack(path, spec, Sine(440));
        if (why == NO_ENCODER) continue;
        ASSERT_EQ(why, "");
        std::string error;
        const auto decoder = TTrackDecoder::Open(path, error);
        ASSERT_TRUE(decoder) << error;
        EXPECT_EQ(decoder->Name(), c.name);
    }
}

// An MP3's old ID3v1 tag, at its end, names it too: fixed fields, in Latin-1.
TEST(TrackDecoder, NamesAnMp3ByAnId3v1TagInLatin1)
{
    const std::string path = ScratchDir("track_id3v1") + "/old.mp3";
    const std::string why = WriteTrack(path, {.format = TTrackFormat::MP3, .hertz = 44100, .channels = 1, .seconds = 0.2}, Sine(440));
    if (why == NO_ENCODER) GTEST_SKIP() << why;
    ASSERT_EQ(why, "");
    std::vector<std::uint8_t> bytes = ReadBytes(path);
    std::string tag(128, '\0');
    tag.replace(0, 3, "TAG");
    tag.replace(3, 4, "J\xF3ga");                  // title, 30 bytes from 3
    tag.replace(33, 30, std::string("Bj\xF6rk").append(25, ' '));  // artist, padded with spaces
    bytes.insert(bytes.end(), tag.begin(), tag.end());
    ASSERT_TRUE(WriteBytes(path, bytes));
    std::string error;
    const auto decoder = TTrackDecoder::Open(path, error);
    ASSERT_TRUE(decoder) << error;
    EXPECT_EQ(decoder->Name(), "Bj\xC3\xB6rk - J\xC3\xB3ga");
}

TEST(TrackDecoder, KnowsTheTrackFileNames)
{
    for (const char* name : {"a.wav", "b.FLAC", "c.Ogg", "d.oga", "e.opus", "f.MP3", "/x/y.z/g.flac"})
        EXPECT_TRUE(IsTrackFileName(name)) << name;
    for (const char* name : {"a.txt", "mp3", "b.m4a", "c.flac.part", "", "folder.mp3/"})
        EXPECT_FALSE(IsTrackFileName(name)) << name;
}

TEST(Resampler, DownmixesToStereo)
{
    std::vector<float> out;
    ToStereo(std::vector<float>{0.5f, -0.25f}, 1, out);
    EXPECT_EQ(out, (std::vector<float>{0.5f, 0.5f, -0.25f, -0.25f}));
    ToStereo(std::vector<float>{0.5f, -0.25f}, 2, out);
    EXPECT_EQ(out, (std::vector<float>{0.5f, -0.25f}));
    // 5.1, full scale everywhere, stays at full scale; the LFE alone is not heard.
    ToStereo(std::vector<float>{1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0}, 6, out);
    EXPECT_NEAR(out[0], 1, 1e-6);
    EXPECT_NEAR(out[1], 1, 1e-6);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);
    // The centre comes in the Vorbis order second, in the WAV order third.
    ToStereo(std::vector<float>{0, 1, 0, 0, 0, 0}, 6, out, TChannelOrder::VORBIS);
    std::vector<float> wave;
    ToStereo(std::vector<float>{0, 0, 1, 0, 0, 0}, 6, wave, TChannelOrder::WAVE);
    EXPECT_EQ(out, wave);
    EXPECT_GT(out[0], 0.2f);
    EXPECT_EQ(out[0], out[1]);
}

TEST(Resampler, KeepsTheSignalAndItsLengthAcrossRates)
{
    for (const int from : {8000, 22050, 48000, 96000}) {
        SCOPED_TRACE(from);
        TResampler resampler(2, from, TRACK_HERTZ);
        std::vector<float> input(std::size_t(2 * from));
        for (int i = 0; i < from; ++i) input[std::size_t(2 * i)] = input[std::size_t(2 * i + 1)] = float(0.5 * Sin(1000, double(i) / from));
        std::vector<float> out;
        // In pieces of uneven size, as a decoder hands them over.
        for (std::size_t at = 0; at < input.size();) {
            const std::size_t n = std::min<std::size_t>(2 * 777, input.size() - at);
            resampler.Process(std::span(input).subspan(at, n), out, at + n == input.size());
            at += n;
        }
        EXPECT_NEAR(double(out.size() / 2), TRACK_HERTZ, 2);
        std::vector<double> heard;
        for (std::size_t i = 2000; i < 40000; ++i) heard.push_back(out[2 * i]);
        int lag = 9;
        EXPECT_GE(BestCorrelation(heard, Expected([](double t) { return 0.5 * Sin(1000, t); }, 36000, 2000), 20, &lag), 0.9999);
        EXPECT_EQ(lag, 0);
    }
    EXPECT_THROW(TResampler(2, 100, TRACK_HERTZ), std::runtime_error);
    EXPECT_THROW(TResampler(0, 48000, TRACK_HERTZ), std::runtime_error);
}

}  // namespace
