/*
 * Encodes tones and noise to Ogg Vorbis in memory, decodes them with the sample loader and checks
 * the PCM that comes back. Good input goes through both entry points, the file path and the memory
 * buffer, which must agree byte for byte. Damaged input must either be refused with a reason or
 * give a sample whose length and byte count still match. The codec is lossy, so tones are judged
 * by peak and frequency within tolerances, while formats, rates and the lengths of intact streams
 * are compared exactly.
 */
#include "platform/audio/sample_loader.h"
#include "support/folders.h"
#include "support/ogg_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>

namespace {

using namespace vxtest;

// Gives one value scaled to -1.0 up to just under 1.0. The two bytes per channel hold only for the
// 16-bit little-endian layouts: in stereo, frame 3 of channel 1 starts at byte 3 * 4 + 2 = 14.
double Value(const TAudioSample& s, int frame, int channel)
{
    const std::size_t at = static_cast<std::size_t>(frame) * BytesPerFrame(s.format) + 2 * channel;
    return Pcm16LE(&s.samples[at]) / 32768.0;
}

double Peak(const TAudioSample& s, int channel)
{
    double peak = 0.0;
    for (int i = 0; i < s.length; ++i) peak = std::max(peak, std::abs(Value(s, i, channel)));
    return peak;
}

// Frequency from the rising zero crossings between the first and the last one.
double Frequency(const TAudioSample& s, int channel)
{
    // The first crossing only opens the count, so crossings is the number of whole periods between
    // first and last. Crossings at frames 100, 200 and 300 count as 2, which at 44100 Hz gives 2 *
    // 44100 / 200 = 441 Hz.
    int first = -1, last = -1, crossings = 0;
    for (int i = 1; i < s.length; ++i) {
        // Strictly below zero on one side and zero or more on the other, so a run of zeros on the
        // way up counts once.
        if (Value(s, i - 1, channel) < 0.0 && Value(s, i, channel) >= 0.0) {
            if (first < 0) first = i;
            else ++crossings;
            last = i;
        }
    }
    // With fewer than two crossings, as in silence, there is no period to measure and the result
    // is 0.
    return last > first ? crossings * static_cast<double>(s.hertz) / (last - first) : 0.0;
}

struct TToneCase {
    int channels;
    int hertz;
};

class OggToneTest : public testing::TestWithParam<TToneCase> {};

TEST_P(OggToneTest, DecodesFormatRateExactLengthAndTone)
{
    const auto [channels, hertz] = GetParam();
    // The extra 123 frames keep the length off any Vorbis block boundary, for example 22173 frames
    // at 44100 Hz, so a decoder that returned whole blocks would miss the exact length.
    const int frames = hertz / 2 + 123;
    // The right channel carries twice the frequency, so a swap of channels shows.
    const std::vector<double> freqs = channels == 1 ? std::vector<double>{441.0} : std::vector<double>{441.0, 882.0};
    const auto bytes = EncodeOggVorbis(channels, hertz, Tones(hertz, frames, freqs, 0.5));
    ASSERT_FALSE(bytes.empty());
    // Each case gets a folder of its own, such as tone_2_44100, so no case can read the file of
    // another.
    const std::string dir = ScratchDir("tone_" + std::to_string(channels) + "_" + std::to_string(hertz));
    WriteBytes(dir + "/tone.ogg", bytes);

    std::string reason;
    // Backslashes are separators, as in the media paths.
    const auto sample = LoadAudioSample(dir + "\\tone.ogg", &reason);
    ASSERT_TRUE(sample) << reason;
    EXPECT_EQ(sample->format, channels == 1 ? SF_MONO16LE : SF_STEREO16LE);
    EXPECT_EQ(sample->hertz, hertz);
    EXPECT_EQ(sample->length, frames);
    EXPECT_EQ(sample->samples.size(), static_cast<std::size_t>(frames) * 2 * channels);
    for (int c = 0; c < channels; ++c) {
        EXPECT_NEAR(Peak(*sample, c), 0.5, 0.08) << "channel " << c;
        // One percent of 882 Hz is under 9 Hz, far less than the distance to 441 Hz, so swapped
        // channels cannot pass.
        EXPECT_NEAR(Frequency(*sample, c), freqs[c], freqs[c] * 0.01) << "channel " << c;
    }

    const auto fromMemory = LoadAudioSampleFromMemory(bytes.data(), bytes.size(), &reason);
    ASSERT_TRUE(fromMemory) << reason;
    EXPECT_EQ(fromMemory->samples, sample->samples);
}

INSTANTIATE_TEST_SUITE_P(MonoAndStereo, OggToneTest,
                         testing::Values(TToneCase{1, 22050}, TToneCase{1, 44100}, TToneCase{1, 48000},
                                         TToneCase{2, 22050}, TToneCase{2, 44100}, TToneCase{2, 48000}),
                         [](const auto& info) {
                             return std::to_string(info.param.channels) + "ch_" + std::to_string(info.param.hertz);
                         });

std::vector<std::uint8_t> StereoTone(int frames = 22050)
{
    return EncodeOggVorbis(2, 44100, Tones(44100, frames, {441.0, 441.0}, 0.5));
}

// One input that must be refused. The name serves both as test name and as part of the scratch
// folder's name, so it has to be unique and made of letters, digits and underscores.
struct TBadCase {
    const char* name;
    // Prepares the file in dir and returns its path.
    std::function<std::string(const std::string& dir)> make;
    // Only a part of the message, searched for in the reason, so the wording around it may change.
    const char* reasonPart;
};

std::string Write(const std::string& dir, const std::vector<std::uint8_t>& bytes)
{
    WriteBytes(dir + "/input.ogg", bytes);
    return dir + "/input.ogg";
}

class BadOggTest : public testing::TestWithParam<TBadCase> {};

TEST_P(BadOggTest, FailsWithReasonAndNoPath)
{
    const std::string dir = ScratchDir(std::string("bad_") + GetParam().name);
    const std::string path = GetParam().make(dir);
    std::string reason;
    EXPECT_EQ(LoadAudioSample(path, &reason), nullptr);
    EXPECT_NE(reason.find(GetParam().reasonPart), std::string::npos) << reason;
    // The full scratch path is searched for, so the word "directory" may appear in a reason but
    // the location of the file may not.
    EXPECT_EQ(reason.find(dir), std::string::npos) << reason;
    EXPECT_EQ(LoadAudioSample(path), nullptr);  // no reason asked for

    // A missing file or a folder has no bytes to read, so the memory loader gets size 0 there and
    // must refuse that as well.
    const auto bytes = std::filesystem::is_regular_file(path) ? ReadBytes(path) : std::vector<std::uint8_t>{};
    EXPECT_EQ(LoadAudioSampleFromMemory(bytes.data(), bytes.size(), &reason), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadOggTest,
    testing::Values(
        TBadCase{"missing", [](const std::string& dir) { return dir + "/nothing.ogg"; }, "No such file"},
        TBadCase{"directory", [](const std::string& dir) { return dir; }, "directory"},
        TBadCase{"empty", [](const std::string& dir) { return Write(dir, {}); }, "empty"},
        TBadCase{"text",
                 [](const std::string& dir) {
                     const std::string text = "this is not an ogg file at all, just some text\n";
                     return Write(dir, std::vector<std::uint8_t>(text.begin(), text.end()));
                 },
                 "not an OGG Vorbis"},
        TBadCase{"headers_only",
                 [](const std::string& dir) { return Write(dir, EncodeOggVorbis(2, 44100, {})); },
                 "no audio frames"},
        TBadCase{"first_page_cut",
                 [](const std::string& dir) {
                     auto bytes = StereoTone();
                     // The first page is 58 bytes long, 28 of page header and 30 of Vorbis
                     // identification header. Forty bytes keep the Ogg signature but end 12 bytes
                     // into the identification header.
                     bytes.resize(40);
                     return Write(dir, bytes);
                 },
                 "OGG Vorbis"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OggDamageTest, TruncatedFileKeepsExactBookkeepingOfTheFramesDecoded)
{
    // Noise fills many pages, so half of the file holds complete audio pages.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    std::vector<float> pcm(2 * 44100);
    for (float& v : pcm) v = noise(random);
    const auto bytes = EncodeOggVorbis(2, 44100, pcm);
    std::string reason;
    const auto whole = LoadAudioSampleFromMemory(bytes.data(), bytes.size(), &reason);
    ASSERT_TRUE(whole) << reason;

    const auto cut = LoadAudioSampleFromMemory(bytes.data(), bytes.size() / 2, &reason);
    ASSERT_TRUE(cut) << reason;
    EXPECT_GT(cut->length, 0);
    EXPECT_LT(cut->length, whole->length);
    ASSERT_EQ(cut->samples.size(), static_cast<std::size_t>(cut->length) * 4);
    // Vorbis output depends on the packets up to that point and not on later ones, so the cut
    // decode must be an exact prefix of the whole one.
    EXPECT_TRUE(std::equal(cut->samples.begin(), cut->samples.end(), whole->samples.begin()));
}

TEST(OggDamageTest, CorruptBytesAnywhereNeverBreakTheBookkeeping)
{
    const auto bytes = StereoTone(44100);
    // Moves the damage through the file in steps of a 23rd of its size, so headers, page
    // boundaries and audio packets are hit in turn.
    for (std::size_t at = 0; at < bytes.size(); at += bytes.size() / 23) {
        auto damaged = bytes;
        // The last window is shortened to the bytes that remain, so the fill stays inside the
        // copy.
        std::fill_n(damaged.begin() + static_cast<std::ptrdiff_t>(at), std::min<std::size_t>(300, damaged.size() - at),
                    std::uint8_t{0x5A});
        std::string reason;
        const auto sample = LoadAudioSampleFromMemory(damaged.data(), damaged.size(), &reason);
        if (!sample) {
            EXPECT_FALSE(reason.empty()) << "at " << at;
            continue;
        }
        EXPECT_GT(sample->length, 0) << "at " << at;
        // Damage may shift the length by a few frames, but it must not produce a length far beyond
        // the second that was encoded.
        EXPECT_LE(sample->length, 44100 + 4096) << "at " << at;
        EXPECT_EQ(sample->samples.size(), static_cast<std::size_t>(sample->length) * 4) << "at " << at;
    }
}

TEST(OggStreamTest, OnlyTheFirstLogicalStreamOfAChainIsDecoded)
{
    auto chain = EncodeOggVorbis(2, 44100, Tones(44100, 5000, {441.0, 441.0}, 0.5), 1);
    // Differs from the first stream in channels, rate and length, so any part of it that got
    // through would show in one of the checks below. Both together would be 14000 frames.
    const auto second = EncodeOggVorbis(1, 22050, Tones(22050, 9000, {300.0}, 0.5), 2);
    chain.insert(chain.end(), second.begin(), second.end());
    std::string reason;
    const auto sample = LoadAudioSampleFromMemory(chain.data(), chain.size(), &reason);
    ASSERT_TRUE(sample) << reason;
    EXPECT_EQ(sample->format, SF_STEREO16LE);
    EXPECT_EQ(sample->hertz, 44100);
    EXPECT_EQ(sample->length, 5000);
}

TEST(OggStreamTest, SixChannelsAreDownmixedToStereoInVorbisOrder)
{
    // Vorbis 5.1 order: front left, centre, front right, rear left, rear right, LFE.
    // A tone on front left only reaches the left side, at 2/6 of its amplitude.
    const int frames = 22050;
    const auto bytes = EncodeOggVorbis(6, 44100, Tones(44100, frames, {441.0, 0, 0, 0, 0, 0}, 0.6));
    ASSERT_FALSE(bytes.empty());
    std::string reason;
    const auto sample = LoadAudioSampleFromMemory(bytes.data(), bytes.size(), &reason);
    ASSERT_TRUE(sample) << reason;
    EXPECT_EQ(sample->format, SF_STEREO16LE);
    EXPECT_EQ(sample->length, frames);
    EXPECT_EQ(sample->samples.size(), static_cast<std::size_t>(frames) * 4);
    // 0.6 * 2 / 6 = 0.2.
    EXPECT_NEAR(Peak(*sample, 0), 0.2, 0.03);
    // Not compared with zero, because lossy coding may leave a faint trace in a silent channel.
    EXPECT_LT(Peak(*sample, 1), 0.03);
    EXPECT_NEAR(Frequency(*sample, 0), 441.0, 4.41);
}

TEST(OggStreamTest, CentreChannelReachesBothSidesEqually)
{
    const auto bytes = EncodeOggVorbis(3, 44100, Tones(44100, 22050, {0, 441.0, 0}, 0.6));
    ASSERT_FALSE(bytes.empty());
    const auto sample = LoadAudioSampleFromMemory(bytes.data(), bytes.size());
    ASSERT_TRUE(sample);
    // Left, centre, right: the centre counts once against a side's total weight of 3.
    EXPECT_NEAR(Peak(*sample, 0), 0.2, 0.03);
    // 0.6 * 1 / 3 = 0.2 on this side too.
    EXPECT_NEAR(Peak(*sample, 1), 0.2, 0.03);
}

// An unknown format, here 0, 7 and -1, gives 0 for both numbers instead of a guess.
TEST(AudioSampleLayoutTest, BytesAndChannelsPerFrame)
{
    struct TLayoutCase {
        int format, bytes, channels;
    };
    for (const auto [format, bytes, channels] :
         {TLayoutCase{SF_MONO8, 1, 1}, TLayoutCase{SF_MONO16LE, 2, 1}, TLayoutCase{SF_MONO16BE, 2, 1},
          TLayoutCase{SF_STEREO8, 2, 2}, TLayoutCase{SF_STEREO16LE, 4, 2}, TLayoutCase{SF_STEREO16BE, 4, 2},
          TLayoutCase{0, 0, 0}, TLayoutCase{7, 0, 0}, TLayoutCase{-1, 0, 0}}) {
        EXPECT_EQ(BytesPerFrame(format), bytes) << "format " << format;
        EXPECT_EQ(ChannelsPerFrame(format), channels) << "format " << format;
    }
}

}  // namespace
