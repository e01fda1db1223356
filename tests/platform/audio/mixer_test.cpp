/*
 * Drives the mixer as an audio device would, by asking for frames and comparing the 16-bit output
 * and the reported positions with exact values. A started voice waits until a render takes it in,
 * and from then on the mixer works in whole blocks: a request that ends inside a block leaves the
 * rest for the next one. Positions therefore run ahead of the frames handed out, and many
 * expectations here are multiples of the block size. When no device renders, a clock consumes the
 * same music by elapsed time. The last test runs rendering and control on two threads at once.
 */
#include "platform/audio/mixer.h"
#include "support/builders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;
using vxtest::Stereo16;

// Interleaved stereo over the full 16-bit range. The seed fixes the values, so a failure repeats,
// and a shift by even one frame or a swap of sides shows up in the comparison.
std::vector<std::int16_t> RandomFrames(int frames, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * 2);
    for (auto& v : pcm) v = static_cast<std::int16_t>(value(random));
    return pcm;
}

// With 0 frames this gives a sample without data, which the refusal test relies on.
std::shared_ptr<TAudioSample> Constant(int frames, std::int16_t value)
{
    return Stereo16(44100, std::vector<std::int16_t>(static_cast<std::size_t>(frames) * 2, value));
}

class MixerTest : public testing::Test {
protected:
    // Opened at 44100 Hz, the rate of most samples here, so that they pass without interpolation
    // and can be compared exactly.
    void SetUp() override { mixer.Open(44100, 2); }

    std::vector<std::int16_t> Render(int frames)
    {
        std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * mixer.Channels());
        mixer.Render(out.data(), frames);
        return out;
    }

    TMixer mixer;
};

TEST_F(MixerTest, SameRateLoopIsBitExactAcrossTheWrap)
{
    // 1000 frames is no multiple of the block, so the wrap falls inside blocks.
    const auto pcm = RandomFrames(1000, 7);
    ASSERT_NE(mixer.Start(Stereo16(44100, pcm), true), 0);
    // Three and a half passes over the sample, so the wrap is crossed three times.
    const auto out = Render(3500);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Counts values, not frames. Value 2001 is the right side of frame 1000 and must equal
        // pcm[1], the right side of frame 0.
        ASSERT_EQ(out[i], pcm[i % pcm.size()]) << "value " << i;
    }
}

TEST_F(MixerTest, PositionIsZeroUntilTakenInThenGrowsByWholeBlocksPastLength)
{
    const int handle = mixer.Start(Constant(1000, 100), true);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(mixer.Position(handle), 0);
    // One frame is enough to make the mixer take the voice in and mix a whole block, which the
    // position then shows.
    Render(1);
    EXPECT_EQ(mixer.Position(handle), TMixer::BLOCK_FRAMES);
    // These frames are left over from the block already mixed, so the position must not move.
    Render(TMixer::BLOCK_FRAMES - 1);
    EXPECT_EQ(mixer.Position(handle), TMixer::BLOCK_FRAMES);
    Render(5 * TMixer::BLOCK_FRAMES);
    EXPECT_EQ(mixer.Position(handle), 6 * TMixer::BLOCK_FRAMES);
    // Zero, a handle not given out and a negative one all answer 0.
    EXPECT_EQ(mixer.Position(0), 0);
    EXPECT_EQ(mixer.Position(handle + 1), 0);
    EXPECT_EQ(mixer.Position(-5), 0);
}

TEST_F(MixerTest, HalfRateIsInterpolatedAndCountsSampleFrames)
{
    // Four stereo frames, left 0, 100, 200, 300 and right 1000, -1000, 3000, 5000. The last
    // expected frame lies between frame 3 and frame 0: (300 + 0) / 2 = 150 and (5000 + 1000) / 2 =
    // 3000.
    const std::vector<std::int16_t> pcm = {0, 1000, 100, -1000, 200, 3000, 300, 5000};
    const int handle = mixer.Start(Stereo16(22050, pcm), true);
    const auto out = Render(16);
    // Device frame 2k is sample frame k; 2k + 1 lies halfway to the next, and after the last
    // frame comes frame 0 again.
    const std::vector<std::int16_t> expected = {0,   1000, 50,  0,    100, -1000, 150, 1000,
                                                200, 3000, 250, 4000, 300, 5000,  150, 3000};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(out[i], expected[i]) << "value " << i;
    EXPECT_EQ(mixer.Position(handle), TMixer::BLOCK_FRAMES / 2);
}

TEST_F(MixerTest, PositionBehindCountsBackAtTheVoicesRateAndNeverBelowZero)
{
    const int same = mixer.Start(Constant(1000, 100), true);
    const int half = mixer.Start(Stereo16(22050, std::vector<std::int16_t>(2000, 5)), true);
    Render(4 * TMixer::BLOCK_FRAMES);
    struct TCase {
        int handle;
        // Counted in device frames; a negative value counts as 0.
        std::int64_t back;
        // Counted in the voice's own sample frames, so at half the rate 300 device frames back
        // take off 150.
        int expected;
    };
    const TCase cases[] = {
        {same, 0, 4 * TMixer::BLOCK_FRAMES},
        {same, -7, 4 * TMixer::BLOCK_FRAMES},
        {same, 300, 4 * TMixer::BLOCK_FRAMES - 300},
        {same, 4 * TMixer::BLOCK_FRAMES, 0},
        // Before the voice was taken in.
        {same, 10 * TMixer::BLOCK_FRAMES, 0},
        // Two device frames to a sample frame.
        {half, 300, 2 * TMixer::BLOCK_FRAMES - 150},
        {0, 300, 0},
        {same + 100, 300, 0},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(mixer.PositionBehind(c.handle, c.back), c.expected) << c.handle << " back " << c.back;
    }
}

TEST_F(MixerTest, SumsSaturateToSixteenBits)
{
    mixer.Start(Stereo16(44100, {30000, -30000}), true);
    mixer.Start(Stereo16(44100, {30000, -30000}), true);
    // Shows that the sum is clamped once, at the end. 30000 + 30000 - 100 = 59900 becomes 32767,
    // while clamping after each voice would give 32767 - 100 = 32667.
    mixer.Start(Stereo16(44100, {-100, 100}), true);
    const auto out = Render(4);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
}

TEST_F(MixerTest, SingleShotEndsWithSilenceAndFreesItsVoice)
{
    const int handle = mixer.Start(Constant(700, 1234), false);
    const auto out = Render(3 * TMixer::BLOCK_FRAMES);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i < 1400 ? 1234 : 0) << "value " << i;
    EXPECT_FALSE(mixer.Active());
    // The position stops at the sample's length, not at a whole block, and the ended voice's
    // handle still answers until its slot is used again.
    EXPECT_EQ(mixer.Position(handle), 700);
}

TEST_F(MixerTest, StopFadesOutOverOneBlockThenSilence)
{
    const int handle = mixer.Start(Constant(300, 10000), true);
    // The voice has to be taken in first, since stopping one that still waits drops it without a
    // fade.
    Render(TMixer::BLOCK_FRAMES);
    mixer.Stop(handle);
    mixer.Stop(handle);  // idempotent
    const auto fade = Render(TMixer::BLOCK_FRAMES);
    EXPECT_LT(fade.front(), 10000);
    EXPECT_GT(fade.front(), 9900);
    EXPECT_EQ(fade.back(), 0);
    // Two values back is the same side of the previous frame, so each side is checked for falling
    // steadily.
    for (std::size_t i = 2; i < fade.size(); ++i) ASSERT_LE(fade[i], fade[i - 2]) << "value " << i;
    for (std::int16_t v : Render(TMixer::BLOCK_FRAMES)) ASSERT_EQ(v, 0);
    EXPECT_FALSE(mixer.Active());
    // The block of the fade counts as played.
    EXPECT_EQ(mixer.Position(handle), 2 * TMixer::BLOCK_FRAMES);
}

TEST_F(MixerTest, StopBeforeTakenInPlaysNothing)
{
    const int handle = mixer.Start(Constant(300, 10000), true);
    mixer.Stop(handle);
    EXPECT_FALSE(mixer.Active());
    for (std::int16_t v : Render(TMixer::BLOCK_FRAMES)) ASSERT_EQ(v, 0);
    EXPECT_EQ(mixer.Position(handle), 0);
}

TEST_F(MixerTest, StopOfAnEndedVoiceSparesTheSlotsNextVoice)
{
    const int first = mixer.Start(Constant(10, 1), false);
    // Renders exactly one block, so nothing of it is left over and the next render begins with the
    // second voice's first frame.
    Render(TMixer::BLOCK_FRAMES);
    const int second = mixer.Start(Constant(300, 2000), true);
    // Both voices use the same slot, so the handle must tell them apart; otherwise the late stop
    // below would silence the second.
    EXPECT_NE(first, second);
    mixer.Stop(first);
    const auto out = Render(4);
    EXPECT_EQ(out[0], 2000);
    EXPECT_EQ(mixer.Position(first), 0);  // its slot went to the new voice
}

TEST_F(MixerTest, EveryLayoutReachesBothDeviceChannels)
{
    // One frame as raw bytes and the device values it must become. 8-bit data is signed and fills
    // the high byte: 0x80 is -128, and -128 * 256 = -32768. Mono goes to both sides.
    struct TLayoutCase {
        int format;
        std::vector<std::uint8_t> frame;
        std::int16_t left, right;
    };
    const std::vector<TLayoutCase> cases = {
        {SF_MONO8, {0x80}, -32768, -32768},
        {SF_MONO16LE, {0x34, 0x12}, 0x1234, 0x1234},
        {SF_MONO16BE, {0x12, 0x34}, 0x1234, 0x1234},
        {SF_STEREO8, {0x7F, 0x01}, 0x7F00, 0x0100},
        {SF_STEREO16LE, {0x34, 0x12, 0x00, 0x80}, 0x1234, -32768},
        {SF_STEREO16BE, {0x12, 0x34, 0x80, 0x00}, 0x1234, -32768},
    };
    for (const auto& c : cases) {
        // A fresh mixer for each case, because looping voices of earlier cases would add to the
        // output.
        TMixer m;
        m.Open(44100, 2);
        auto s = std::make_shared<TAudioSample>();
        s->format = c.format;
        s->hertz = 44100;
        s->length = 1;
        s->samples = c.frame;
        ASSERT_NE(m.Start(s, true), 0) << "format " << c.format;
        std::int16_t out[2] = {};
        m.Render(out, 1);
        EXPECT_EQ(out[0], c.left) << "format " << c.format;
        EXPECT_EQ(out[1], c.right) << "format " << c.format;
    }
}

TEST(MixerDeviceTest, MonoDeviceGetsTheAverageOfBothSides)
{
    TMixer mixer;
    mixer.Open(44100, 1);
    // The averages are 2000.5 and -2000.5, and both must round towards zero. Halving by a right
    // shift would give -2001 for the second.
    mixer.Start(Stereo16(44100, {1000, 3001, -1000, -3001}), true);
    std::int16_t out[2] = {};
    mixer.Render(out, 2);
    EXPECT_EQ(out[0], 2000);
    EXPECT_EQ(out[1], -2000);
}

TEST(MixerDeviceTest, ExtraDeviceChannelsStaySilent)
{
    TMixer mixer;
    mixer.Open(48000, 4);
    mixer.Start(Stereo16(48000, {1000, -1000}), true);
    // Filled with nonzero values, so the test passes only if the mixer writes the silence itself.
    std::int16_t out[4] = {9, 9, 9, 9};
    mixer.Render(out, 1);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1], -1000);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);
}

TEST(MixerDeviceTest, RefusesSamplesItCannotPlayAndStartsNothingWhenClosed)
{
    TMixer mixer;
    EXPECT_EQ(mixer.Start(Constant(10, 1), true), 0);  // not open
    mixer.Open(44100, 2);
    auto shortOfBytes = Constant(10, 1);
    // Claims 11 frames while the bytes hold 10, which would let playback read past the end.
    shortOfBytes->length = 11;
    auto unknownFormat = Constant(10, 1);
    unknownFormat->format = 7;
    auto noRate = Constant(10, 1);
    noRate->hertz = 0;
    auto empty = Constant(0, 1);
    for (const auto& bad : {shortOfBytes, unknownFormat, noRate, empty, std::shared_ptr<TAudioSample>()}) {
        EXPECT_FALSE(PlayableSample(bad.get()));
        EXPECT_EQ(mixer.Start(bad, true), 0);
    }
    const int handle = mixer.Start(Constant(10, 1), true);
    ASSERT_GT(handle, 0);
    // Closing drops the voices at once, without a fade, and makes their handles unknown. Starting
    // is refused again afterwards.
    mixer.Close();
    EXPECT_FALSE(mixer.Active());
    EXPECT_EQ(mixer.Position(handle), 0);
    EXPECT_EQ(mixer.Start(Constant(10, 1), true), 0);
}

TEST(MixerDeviceTest, AllVoicesBusyGivesNoHandle)
{
    TMixer mixer;
    mixer.Open(44100, 2);
    std::vector<int> handles;
    // Nothing is rendered here, so voices that still wait to be taken in must already count as
    // busy.
    for (int i = 0; i < TMixer::MAX_VOICES; ++i) handles.push_back(mixer.Start(Constant(10, 1), true));
    // Once sorted, the smallest handle shows that all are positive, and equal handles would lie
    // side by side.
    std::sort(handles.begin(), handles.end());
    EXPECT_GT(handles.front(), 0);
    EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end());
    EXPECT_EQ(mixer.Start(Constant(10, 1), true), 0);
}

// Far past 2^31 frames of the sample the position still names the frame being played, modulo
// the length. A high rate against a slow device takes thousands of sample frames per device frame,
// so a few hundred thousand device frames get there.
TEST(MixerLongRunTest, PositionKeepsStepWithTheFramesPlayedPastTwoToThe31)
{
    struct TLongCase {
        const char* name;
        // Sample rate over device rate gives the sample frames used per device frame: 8193 / 2 =
        // 4096.5.
        int sampleHertz, deviceHertz, length;
        bool loop;
    };
    const TLongCase cases[] = {
        {"4096 frames per device frame", 4096 * 1000, 1000, 1000, true},
        {"4096.5 per device frame, a length no power of two", 8193, 2, 777, true},
        {"longer than a device frame takes", 8193, 2, 100003, true},
        {"single shot at two frames per device frame", 88200, 44100, 5, false},
    };
    // 2^31 plus a margin of 2^24, so the loop carries on for a while past the limit of a 32-bit
    // int. At 4096 sample frames per device frame that takes 528384 device frames.
    constexpr long long PAST = (1LL << 31) + (1LL << 24);
    for (const TLongCase& c : cases) {
        SCOPED_TRACE(c.name);
        TMixer mixer;
        mixer.Open(c.deviceHertz, 2);
        auto sample = Constant(c.length, 0);
        sample->hertz = c.sampleHertz;
        const int handle = mixer.Start(sample, c.loop);
        ASSERT_GT(handle, 0);
        std::vector<std::int16_t> out(2 * TMixer::BLOCK_FRAMES);
        long long deviceFrames = 0;
        long long played = 0;
        int previous = 0;
        int drops = 0;
        while (played < PAST) {
            mixer.Render(out.data(), TMixer::BLOCK_FRAMES);
            deviceFrames += TMixer::BLOCK_FRAMES;
            // The product reaches about 2 * 10^12 in the first case, so it needs 64 bits before
            // the division.
            played = deviceFrames * c.sampleHertz / c.deviceHertz;
            const int position = mixer.Position(handle);
            ASSERT_GE(position, 0) << "after " << played;
            // Five frames at two per device frame end within the first block. The position then
            // rests at the length, so there is nothing further to follow.
            if (!c.loop) {
                ASSERT_EQ(position, c.length);
                break;
            }
            // The mixer may take whole lengths off the position to keep it within an int, so only
            // the place inside the sample is compared.
            ASSERT_EQ(position % c.length, played % c.length) << "after " << played;
            if (position < previous) ++drops;
            previous = position;
        }
        if (c.loop) {
            EXPECT_EQ(drops, 1) << "brought back once, by whole lengths";
        }
    }
}

// While no device plays, the clock consumes the music as a device would have: by the time passed
// since the device last played, whatever the device's rate, and never backwards.
TEST(MixerClockTest, ConsumesTheMusicInRealTimeAtTheDevicesRate)
{
    for (const int deviceHertz : {44100, 48000, 22050}) {
        SCOPED_TRACE(deviceHertz);
        TMixer mixer;
        mixer.Open(deviceHertz, 2);
        // Looped, because the longest time below needs 176400 frames and the sample has 100000.
        const int handle = mixer.Start(Constant(100000, 9), true);
        const auto t0 = TMixerClock::TClock::now();
        TMixerClock clock(mixer, t0);
        clock.Advance(t0 - 1s);
        clock.Advance(t0);
        EXPECT_EQ(mixer.Position(handle), 0);
        // The sample frames in the time passed (an earlier time changes nothing), give or take the
        // block the mixer works ahead by and the rounding of its step between rates.
        const int ahead = TMixer::BLOCK_FRAMES * 44100 / deviceHertz + 1;
        // Times since t0, not steps. 1500 ms at 44100 Hz are 66150 frames; going back to 700 ms
        // must leave that unchanged, and 4000 ms make 176400.
        const std::pair<std::chrono::milliseconds, int> times[] = {
            {1500ms, 66150}, {700ms, 66150}, {4000ms, 176400}};
        for (const auto& [elapsed, frames] : times) {
            SCOPED_TRACE(elapsed.count());
            clock.Advance(t0 + elapsed);
            const int position = mixer.Position(handle);
            EXPECT_GE(position, frames - 1);
            EXPECT_LE(position, frames + ahead);
        }
    }
}

// A device lost and another opened: the clock takes over where the first stopped and the second
// plays on exactly where the clock stopped, so the music never goes back.
TEST_F(MixerTest, ClockBridgesTwoDevicesWithoutGoingBack)
{
    const auto pcm = RandomFrames(100000, 11);
    const int handle = mixer.Start(Stereo16(44100, pcm), true);
    const auto first = Render(700);
    // Already a whole number of blocks, so it may lie beyond the 700 frames handed out.
    const int lost = mixer.Position(handle);
    const auto t0 = TMixerClock::TClock::now();
    {
        TMixerClock clock(mixer, t0);
        clock.Advance(t0 + 250ms);
        EXPECT_GT(mixer.Position(handle), lost);
        // Also measured from t0, so both calls together consume 500 ms, which is 22050 frames, and
        // not 750 ms.
        clock.Advance(t0 + 500ms);
    }
    const int bridged = 700 + 22050;
    const auto second = Render(2000);
    // Rounds the frames consumed so far, 22750 + 2000 = 24750, up to whole blocks, as the mixer
    // has mixed the last one completely.
    const int blocks = (bridged + 2000 + TMixer::BLOCK_FRAMES - 1) / TMixer::BLOCK_FRAMES;
    EXPECT_EQ(mixer.Position(handle), blocks * TMixer::BLOCK_FRAMES);
    for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], pcm[i]) << "value " << i;
    for (std::size_t i = 0; i < second.size(); ++i) {
        // Frame 22750 starts at value 45500. The sample is long enough that no wrap comes into
        // this comparison.
        ASSERT_EQ(second[i], pcm[2 * bridged + i]) << "value " << i;
    }
}

TEST(MixerThreadTest, AudioThreadRendersWhileTheMainThreadStartsStopsAndQueries)
{
    TMixer mixer;
    mixer.Open(44100, 2);
    const auto sample = Constant(777, 50);
    std::atomic<bool> running{true};
    std::thread audio([&] {
        std::vector<std::int16_t> out(2 * 300);
        while (running.load()) mixer.Render(out.data(), 300);
    });
    int lastHandle = 0;
    for (int i = 0; i < 20000; ++i) {
        // Every third voice is a single shot, so voices also end by themselves while the main
        // thread uses their handles.
        const int handle = mixer.Start(sample, i % 3 != 0);
        // Start gives 0 while all voices are busy, so the last real handle is kept. It may belong
        // to a voice that has already ended, which the calls below must bear.
        if (handle != 0) lastHandle = handle;
        const int position = mixer.Position(lastHandle);
        EXPECT_GE(position, 0);
        if (i % 2 == 0) mixer.Stop(lastHandle);
        if (i % 500 == 0) mixer.StopAll();
    }
    mixer.StopAll();
    while (mixer.Active()) std::this_thread::yield();
    // Only after the wait above: stopped voices fade out in Render, so ending the audio thread
    // earlier could leave the mixer active for good. The join must come before the mixer and the
    // flag go out of scope.
    running.store(false);
    audio.join();
}

}  // namespace
