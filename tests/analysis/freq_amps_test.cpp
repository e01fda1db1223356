/*
 * Checks TFreqAmps from the raw bytes of a sample to the amplitudes of its bands. Init takes the
 * sample, channel, band table and window size, picks a reader for the sample's format and sizes
 * the arrays; Update then fills sdata through that reader, turns it into amps and sets peakamp.
 * The tests follow the same path: layout and refusals of Init first, then decoding, wrapping at
 * the sample's end, band levels and repeated updates. Samples are mostly built by hand, so that
 * expected values can be worked out exactly, and many comparisons are therefore for equality
 * rather than nearness.
 */
#include "analysis/freq_amps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "analysis/band_math.h"
#include "analysis/test_signal.h"

namespace {

using vx::test::kBands;
using vxtest::MakeSample;

// Mono 16-bit LE whose frame k holds the value k, so sdata[i] × 32768 names the frame read.
std::shared_ptr<TAudioSample> MakeCountingSample(int length) {
    std::vector<std::uint8_t> bytes;
    for (int k = 0; k < length; ++k) {
        // Low byte first: frame 300 is 0x012C, stored as 2C 01 and read as 300 / 32768. The length
        // must not pass 32768, since frame 32768 would be stored as 0x8000 and read as -1.
        bytes.push_back(static_cast<std::uint8_t>(k & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(k >> 8));
    }
    return MakeSample(SF_MONO16LE, 44100, length, std::move(bytes));
}

TEST(FreqAmpsInit, ConfiguresEveryFieldAndStartsAtZero) {
    auto sample = vx::test::MakeWhiteNoise(2048);
    TFreqAmps fa;
    // Init returns the object it was called on, which lets other tests write
    // Init(...).Update(...).
    TFreqAmps& same = fa.Init(sample, 1, kBands, 1024);
    EXPECT_EQ(&same, &fa);
    EXPECT_EQ(fa.sample, sample);
    EXPECT_EQ(fa.channel, 1);
    // Bytes per frame, then channels per frame, then bytes per channel: 4 = 2 × 2 for 16-bit
    // stereo.
    EXPECT_EQ(fa.bps, 4);
    EXPECT_EQ(fa.cps, 2);
    EXPECT_EQ(fa.bpc, 2);
    EXPECT_EQ(fa.baseperiod, 0);
    // The phase step in degrees per frame for 1 Hz. The quotient is formed in double and rounded
    // once, so a product of floats could miss this equality.
    EXPECT_EQ(fa.basefreqmultiplier, static_cast<float>(360.0 / 44100.0));
    EXPECT_EQ(fa.size, 1024);
    EXPECT_EQ(fa.fsize, 1024.0f);
    EXPECT_EQ(fa.freqs, kBands);
    // One amplitude for each of the 44 bands of kBands, present and zero before the first Update.
    EXPECT_EQ(fa.amps, std::vector<float>(44, 0.0f));
    EXPECT_EQ(fa.sdata, std::vector<float>(1024, 0.0f));
    EXPECT_EQ(fa.peakamp, 0.0f);
    EXPECT_EQ(fa.GetSampleValue, &TFreqAmps::GetSampleValue16LE);
}

struct FormatCase {
    int format;
    int bps, cps, bpc;
    // A plain function pointer that takes the object as an argument, so a case can be compared
    // with the chosen reader by address.
    float (*reader)(const TFreqAmps&, int);
};

TEST(FreqAmpsInit, FormatTable) {
    // The formats are written as bare numbers, which also pins the values behind the SF_ names. In
    // each row bps = cps × bpc.
    const FormatCase cases[] = {
        {1, 1, 1, 1, &TFreqAmps::GetSampleValue8},    {2, 2, 1, 2, &TFreqAmps::GetSampleValue16LE},
        {3, 2, 1, 2, &TFreqAmps::GetSampleValue16BE}, {4, 2, 2, 1, &TFreqAmps::GetSampleValue8},
        {5, 4, 2, 2, &TFreqAmps::GetSampleValue16LE}, {6, 4, 2, 2, &TFreqAmps::GetSampleValue16BE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        TFreqAmps fa;
        // 16 bytes hold 4 frames of the widest format, 4 bytes each; narrower formats leave bytes
        // over, which Init accepts.
        fa.Init(MakeSample(c.format, 8000, 4, std::vector<std::uint8_t>(16)), 0, kBands, 8);
        EXPECT_EQ(fa.bps, c.bps);
        EXPECT_EQ(fa.cps, c.cps);
        EXPECT_EQ(fa.bpc, c.bpc);
        EXPECT_EQ(fa.GetSampleValue, c.reader);
    }
}

// One frame of one channel, with the value it must decode to after scaling to the range from -1 up
// to just below 1.
struct ReadCase {
    int format;
    std::vector<std::uint8_t> bytes;
    int channel;
    int frame;
    float expected;
};

TEST(FreqAmpsReaders, DecodeAndScaleEveryFormat) {
    // Samples are signed: 0x80 is -128 / 128 = -1 and 0x7F is 127 / 128 = 0.9921875, while 0x7FFF
    // gives 32767 / 32768. The big-endian rows hold the same numbers as the little-endian ones
    // with each pair of bytes swapped, so a reader with the wrong byte order fails.
    const ReadCase cases[] = {
        {SF_MONO8, {0x80, 0x00, 0x7F}, 0, 0, -1.0f},
        {SF_MONO8, {0x80, 0x00, 0x7F}, 0, 1, 0.0f},
        {SF_MONO8, {0x80, 0x00, 0x7F}, 0, 2, 0.9921875f},
        {SF_STEREO8, {0x80, 0x7F, 0x00, 0x01}, 0, 0, -1.0f},
        {SF_STEREO8, {0x80, 0x7F, 0x00, 0x01}, 1, 0, 0.9921875f},
        {SF_STEREO8, {0x80, 0x7F, 0x00, 0x01}, 1, 1, 1.0f / 128.0f},
        {SF_MONO16LE, {0x00, 0x80, 0xFF, 0x7F}, 0, 0, -1.0f},
        {SF_MONO16LE, {0x00, 0x80, 0xFF, 0x7F}, 0, 1, 0.999969482421875f},
        {SF_MONO16BE, {0x80, 0x00, 0x7F, 0xFF}, 0, 0, -1.0f},
        {SF_MONO16BE, {0x80, 0x00, 0x7F, 0xFF}, 0, 1, 0.999969482421875f},
        // Stereo: channel 0 at bytes 4k, 4k + 1 and channel 1 at 4k + 2, 4k + 3.
        {SF_STEREO16LE, {0x01, 0x00, 0x00, 0x80, 0x34, 0x12, 0xFF, 0x7F}, 0, 0, 1.0f / 32768.0f},
        {SF_STEREO16LE, {0x01, 0x00, 0x00, 0x80, 0x34, 0x12, 0xFF, 0x7F}, 1, 0, -1.0f},
        {SF_STEREO16LE, {0x01, 0x00, 0x00, 0x80, 0x34, 0x12, 0xFF, 0x7F}, 0, 1, 0x1234 / 32768.0f},
        {SF_STEREO16LE, {0x01, 0x00, 0x00, 0x80, 0x34, 0x12, 0xFF, 0x7F}, 1, 1, 0.999969482421875f},
        {SF_STEREO16BE, {0x00, 0x01, 0x80, 0x00, 0x12, 0x34, 0x7F, 0xFF}, 0, 0, 1.0f / 32768.0f},
        {SF_STEREO16BE, {0x00, 0x01, 0x80, 0x00, 0x12, 0x34, 0x7F, 0xFF}, 1, 0, -1.0f},
        {SF_STEREO16BE, {0x00, 0x01, 0x80, 0x00, 0x12, 0x34, 0x7F, 0xFF}, 0, 1, 0x1234 / 32768.0f},
        {SF_STEREO16BE, {0x00, 0x01, 0x80, 0x00, 0x12, 0x34, 0x7F, 0xFF}, 1, 1, 0.999969482421875f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "format " << c.format << " channel " << c.channel << " frame " << c.frame);
        // Worked out from the format rather than taken from fa.bps, because the length is needed
        // before Init. The last branch covers 8-bit stereo and both 16-bit mono formats.
        const int bps = c.format == SF_MONO8                                       ? 1
                        : (c.format == SF_STEREO16LE || c.format == SF_STEREO16BE) ? 4
                                                                                   : 2;
        const int length = static_cast<int>(c.bytes.size()) / bps;
        TFreqAmps fa;
        // The window is as long as the sample and starts at frame 0, so sdata[k] is frame k. The
        // band table is empty, as only decoding matters here.
        fa.Init(MakeSample(c.format, 8000, length, c.bytes), c.channel, {}, length);
        // The reader is tried directly and then through Update, which must agree. Division by a
        // power of two is exact in float, hence the equality.
        EXPECT_EQ(fa.GetSampleValue(fa, c.frame), c.expected);
        fa.Update(0);
        EXPECT_EQ(fa.sdata[static_cast<std::size_t>(c.frame)], c.expected);
    }
}

// 0x80 is the middle level of unsigned 8-bit audio, but the reader treats bytes as signed, so such
// silence becomes a constant -1 instead of 0.
TEST(FreqAmpsReaders, SilenceStoredAs0x80ReadsMinusOne) {
    TFreqAmps fa;
    fa.Init(MakeSample(SF_MONO8, 8000, 64, std::vector<std::uint8_t>(64, 0x80)), 0, kBands, 32);
    fa.Update(5);
    EXPECT_EQ(fa.sdata, std::vector<float>(32, -1.0f));
}

TEST(FreqAmpsInit, ChannelRule) {
    struct Case {
        int format, channel, expected;
    };
    // A channel the sample lacks falls back to channel 0, for mono and stereo alike; an existing
    // one is kept. Negative channels are refused instead, see RefusesWhatItCannotAnalyse.
    const Case cases[] = {{SF_MONO16LE, 1, 0},
                          {SF_MONO8, 5, 0},
                          {SF_STEREO16LE, 2, 0},
                          {SF_STEREO16LE, 1, 1},
                          {SF_STEREO8, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " channel " << c.channel);
        TFreqAmps fa;
        fa.Init(MakeSample(c.format, 8000, 2, std::vector<std::uint8_t>(8)), c.channel, {}, 2);
        EXPECT_EQ(fa.channel, c.expected);
    }
}

TEST(FreqAmpsInit, MonoOnChannelOneReadsTheSameAsChannelZero) {
    auto sample = MakeCountingSample(3000);
    TFreqAmps left;
    TFreqAmps right;
    // The window covers frames 100 to 1123, none of them zero, so an unfilled sdata could not pass
    // for a match with the right one by the values alone.
    left.Init(sample, 0, kBands, 1024).Update(100);
    right.Init(sample, 1, kBands, 1024).Update(100);
    EXPECT_EQ(left.sdata, right.sdata);
    EXPECT_EQ(left.amps, right.amps);
}

TEST(FreqAmpsWindow, WrapsAtLengthForAnyPosition) {
    constexpr int kLength = 3000;
    auto sample = MakeCountingSample(kLength);
    // Windows that cross the end, start several lengths past it, run beyond INT_MAX, or start
    // below zero, down to INT_MIN.
    const int positions[] = {0,  kLength - 10, 3 * kLength + 7, INT_MAX,    INT_MAX - 5,
                             -1, -kLength - 3, INT_MIN,         INT_MIN + 1};
    for (const int position : positions) {
        SCOPED_TRACE(position);
        TFreqAmps fa;
        fa.Init(sample, 0, kBands, 1024);
        fa.Update(position);
        for (std::size_t i = 0; i < fa.sdata.size(); ++i) {
            // Added in 64 bits, since INT_MAX + 1 would overflow an int.
            const std::int64_t index = static_cast<std::int64_t>(position) + static_cast<std::int64_t>(i);
            // The remainder takes the sign of the index: -1 % 3000 is -1, and adding 3000 gives
            // 2999. The outer remainder is for results that were not negative, such as 7 + 3000,
            // which must return to 7.
            const std::int64_t frame = (index % kLength + kLength) % kLength;
            // ASSERT ends the test at the first wrong frame, where EXPECT could report up to 1024
            // of them for one position.
            ASSERT_EQ(fa.sdata[i] * 32768.0f, static_cast<float>(frame)) << "at " << i;
        }
    }
}

TEST(FreqAmpsWindow, LastTenFramesThenFrameZero) {
    constexpr int kLength = 3000;
    TFreqAmps fa;
    // The same wrap as above with literal expectations, so that it does not rest on the modulo
    // formula: frames 2990 to 2999, then 0 and 1.
    fa.Init(MakeCountingSample(kLength), 0, {}, 1024).Update(kLength - 10);
    EXPECT_EQ(fa.sdata[0] * 32768.0f, kLength - 10);
    EXPECT_EQ(fa.sdata[9] * 32768.0f, kLength - 1);
    EXPECT_EQ(fa.sdata[10], 0.0f);
    EXPECT_EQ(fa.sdata[11] * 32768.0f, 1.0f);
}

TEST(FreqAmpsWindow, WindowLongerThanTheSampleRepeatsIt) {
    TFreqAmps fa;
    fa.Init(MakeCountingSample(3), 0, {}, 8).Update(1);
    // The window passes the end of the 3-frame sample more than once, so subtracting the length a
    // single time would not be enough: index 1 + 7 = 8 must give frame 2.
    const std::vector<float> frames = {1, 2, 0, 1, 2, 0, 1, 2};
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(fa.sdata[i] * 32768.0f, frames[i]);
}

TEST(FreqAmpsReaders, NegativeIndexComesIntoTheSample) {
    TFreqAmps fa;
    fa.Init(MakeCountingSample(100), 0, {}, 1);
    EXPECT_EQ(fa.GetSampleValue(fa, -1) * 32768.0f, 99.0f);
    EXPECT_EQ(fa.GetSampleValue(fa, -100) * 32768.0f, 0.0f);
    // INT_MIN % 100 is -48, so frame 52 is expected. Taking the remainder before adding the length
    // keeps the sum within int.
    EXPECT_EQ(fa.GetSampleValue(fa, INT_MIN) * 32768.0f, static_cast<float>((INT_MIN % 100 + 100) % 100));
    EXPECT_EQ(fa.GetSampleValue(fa, INT_MAX) * 32768.0f, static_cast<float>(INT_MAX % 100));
}

TEST(FreqAmpsBands, WeightsAndStepsRoundToSinglePrecision) {
    // The weight is e^(f / 1000): e^0.05 for 50 Hz and e^0.91 for 910 Hz. Equality fixes the
    // result to the last bit of a float.
    EXPECT_EQ(vx::analysis::BandWeight(50), 1.0512711f);
    EXPECT_EQ(vx::analysis::BandWeight(910), 2.4843225f);
    const float multiplier = static_cast<float>(360.0 / 44100.0);
    // Degrees the band's phase advances per frame: 50 × 360 / 44100 is about 0.408.
    EXPECT_EQ(vx::analysis::BandStep(50, multiplier), 0.40816325f);
    EXPECT_EQ(vx::analysis::BandStep(910, multiplier), 7.4285712f);
}

// At 32768 Hz a 1024-frame window holds f / 32 whole cycles of frequency f, and every step
// f × 360 / 32768 is exact in single precision.
constexpr int kWholeCycleHertz = 32768;

TEST(FreqAmpsBands, WholeCycleSinusoidReadsHalfItsAmplitudeTimesTheWeight) {
    // Each band makes a whole number of cycles in the window: 2, 3, 4, 10 and 25. Over whole
    // cycles different frequencies cancel out, so a tone shows in its own band alone.
    const std::vector<int> bands = {64, 96, 128, 320, 800};
    constexpr double kAmplitude = 0.6;
    for (const int f : bands) {
        // The amplitude must not depend on where in its cycle the tone starts.
        for (const double phase : {0.0, 0.5 * std::numbers::pi, 1.0}) {
            SCOPED_TRACE(testing::Message() << f << " Hz, phase " << phase);
            TFreqAmps fa;
            // A single silent frame is enough for Init to set the rate and size the arrays. The
            // tone is then written straight into sdata, which leaves out 16-bit rounding and is
            // why Update is not called here.
            fa.Init(MakeSample(SF_MONO16LE, kWholeCycleHertz, 1, {0, 0}), 0, bands, 1024);
            for (std::size_t i = 0; i < fa.sdata.size(); ++i)
                fa.sdata[i] = static_cast<float>(
                    kAmplitude *
                    std::sin(2.0 * std::numbers::pi * f * static_cast<double>(i) / kWholeCycleHertz + phase));
            for (std::size_t b = 0; b < bands.size(); ++b) {
                const float a = fa.BandFilter(static_cast<int>(b));
                // For the tone's own band the tolerance is relative, around 0.6 / 2 × e^0.064 =
                // 0.32 at 64 Hz. Elsewhere the expected value is zero, where only an absolute
                // tolerance makes sense.
                if (bands[b] == f)
                    EXPECT_NEAR(a, kAmplitude / 2.0 * std::exp(f / 1000.0), 2e-6 * a);
                else
                    EXPECT_NEAR(a, 0.0, 1e-5);
            }
        }
    }
}

TEST(FreqAmpsBands, WholeCycleSinusoidThroughUpdate) {
    constexpr int f = 320;
    constexpr double kAmplitude = 0.5;
    std::vector<std::uint8_t> bytes;
    // 4096 frames hold 40 whole cycles of 320 Hz, so the wave continues smoothly from the last
    // frame to the first. The window at 4000 wraps after 96 frames and must still read the same
    // level.
    for (int n = 0; n < 4096; ++n)
        vx::test::PutLE16(bytes, kAmplitude * std::sin(2.0 * std::numbers::pi * f * n / kWholeCycleHertz));
    const std::vector<int> bands = {96, f, 800};
    TFreqAmps fa;
    fa.Init(MakeSample(SF_MONO16LE, kWholeCycleHertz, 4096, std::move(bytes)), 0, bands, 1024);
    for (const int position : {0, 777, 4000}) {
        fa.Update(position);
        // About 0.25 × e^0.32 = 0.344. The tolerance is wider than in the test above because the
        // tone has been rounded to 16 bits.
        EXPECT_NEAR(fa.amps[1], kAmplitude / 2.0 * std::exp(f / 1000.0), 1e-4);
        EXPECT_NEAR(fa.amps[0], 0.0, 1e-4);
        EXPECT_NEAR(fa.amps[2], 0.0, 1e-4);
        EXPECT_EQ(fa.peakamp, fa.amps[1]);
    }
}

TEST(FreqAmpsUpdate, PeakIsTheLargestAmplitude) {
    auto sample = vx::test::MakeMusicLike(1);
    TFreqAmps fa;
    fa.Init(sample, 0, kBands, 1024);
    for (const int position : {0, 5000, 30000}) {
        EXPECT_EQ(fa.Update(position), 0);
        EXPECT_EQ(fa.peakamp, *std::max_element(fa.amps.begin(), fa.amps.end()));
        EXPECT_GT(fa.peakamp, 0.0f);
    }
}

TEST(FreqAmpsUpdate, SilenceGivesZerosEverywhere) {
    TFreqAmps fa;
    fa.Init(MakeSample(SF_STEREO16LE, 44100, 2000, std::vector<std::uint8_t>(8000)), 1, kBands, 1024);
    fa.Update(0);
    // Starts 500 frames before the end, so silence is also read across the wrap, and a second
    // update must not build on the first.
    fa.Update(1500);
    EXPECT_EQ(fa.sdata, std::vector<float>(1024, 0.0f));
    EXPECT_EQ(fa.amps, std::vector<float>(44, 0.0f));
    EXPECT_EQ(fa.peakamp, 0.0f);
}

TEST(FreqAmpsUpdate, EmptyBandTableStillFillsTheWindow) {
    TFreqAmps fa;
    fa.Init(MakeCountingSample(2000), 0, {}, 1024);
    fa.Update(1);
    // With no bands there is nothing to take a maximum of, so peakamp has to stay 0 while sdata is
    // filled as usual.
    EXPECT_TRUE(fa.amps.empty());
    EXPECT_EQ(fa.peakamp, 0.0f);
    EXPECT_EQ(fa.sdata[0] * 32768.0f, 1.0f);
    EXPECT_EQ(fa.sdata[1023] * 32768.0f, 1024.0f);
}

TEST(FreqAmpsUpdate, RewritesItsArraysInPlace) {
    TFreqAmps fa;
    fa.Init(vx::test::MakeMusicLike(1), 0, kBands, 1024);
    // Addresses taken before the updates: a pointer into either array must stay good through
    // Update and UpdateReference, so neither may reallocate.
    const float* amps = fa.amps.data();
    const float* sdata = fa.sdata.data();
    fa.Update(100);
    fa.UpdateReference(200);
    EXPECT_EQ(fa.amps.data(), amps);
    EXPECT_EQ(fa.sdata.data(), sdata);
    EXPECT_EQ(fa.amps.size(), 44u);
}

TEST(FreqAmpsUpdate, BeforeInitDoesNothing) {
    // Without a sample both updates return 0, as they do on success, and leave the object as
    // constructed.
    TFreqAmps fa;
    EXPECT_EQ(fa.Update(123), 0);
    EXPECT_EQ(fa.UpdateReference(123), 0);
    EXPECT_EQ(fa.peakamp, 0.0f);
    EXPECT_TRUE(fa.sdata.empty());
}

TEST(FreqAmpsInit, CopiesTheCallersBandTable) {
    auto sample = vx::test::MakeMusicLike(1);
    std::vector<int> bands = kBands;
    TFreqAmps fa;
    fa.Init(sample, 0, bands, 1024);
    // Same length but other frequencies: had Init kept a reference to the caller's vector, the
    // amplitudes would now differ from those of the untouched object.
    bands.assign(44, 5000);
    fa.Update(2000);
    TFreqAmps untouched;
    untouched.Init(sample, 0, kBands, 1024).Update(2000);
    EXPECT_EQ(fa.freqs, kBands);
    EXPECT_EQ(fa.amps, untouched.amps);
}

TEST(FreqAmpsInit, RefusesWhatItCannotAnalyse) {
    struct Case {
        const char* what;
        std::shared_ptr<TAudioSample> sample;
        int channel;
        int size;
    };
    // Exactly 100 frames of 16-bit stereo, so a length of 101, which needs 404 bytes, is the
    // smallest one to be refused.
    const std::vector<std::uint8_t> bytes(400);
    const Case cases[] = {
        {"no sample", nullptr, 0, 16},
        {"format 0", MakeSample(0, 8000, 100, bytes), 0, 16},
        {"format 7", MakeSample(7, 8000, 100, bytes), 0, 16},
        {"negative channel", MakeSample(SF_STEREO16LE, 8000, 100, bytes), -1, 16},
        {"size 0", MakeSample(SF_STEREO16LE, 8000, 100, bytes), 0, 0},
        {"negative size", MakeSample(SF_STEREO16LE, 8000, 100, bytes), 0, -4},
        {"rate 0", MakeSample(SF_STEREO16LE, 0, 100, bytes), 0, 16},
        {"length 0", MakeSample(SF_STEREO16LE, 8000, 0, {}), 0, 16},
        {"negative length", MakeSample(SF_MONO8, 8000, -5, bytes), 0, 16},
        {"bytes short of length", MakeSample(SF_STEREO16LE, 8000, 101, bytes), 0, 16},
    };
    auto good = vx::test::MakeMusicLike(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TFreqAmps fa;
        // Set up with values unlike those of the cases, channel 1 and size 1024, so any field
        // changed by a refused Init would show.
        fa.Init(good, 1, kBands, 1024);
        const float* amps = fa.amps.data();
        EXPECT_THROW(fa.Init(c.sample, c.channel, kBands, c.size), std::invalid_argument);
        EXPECT_EQ(fa.sample, good);
        EXPECT_EQ(fa.channel, 1);
        // The same address means the arrays were not rebuilt either: Init has to check everything
        // before it changes anything.
        EXPECT_EQ(fa.amps.data(), amps);
        EXPECT_EQ(fa.sdata.size(), 1024u);
    }
}

TEST(FreqAmpsInit, RefusalNamesTheCause) {
    TFreqAmps fa;
    try {
        fa.Init(MakeSample(9, 8000, 1, {0}), 0, kBands, 16);
        // Reached only if Init accepts the format. FAIL returns from the test and does not throw,
        // so the handler below cannot swallow it.
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("format 9"), std::string::npos) << e.what();
    }
}

}  // namespace
