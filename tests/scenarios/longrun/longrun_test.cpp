// Hours into a run: the mixer's position of the music past 2^31 frames, the frame unit at play
// positions around 2^31 and past a 32-bit wrap, and the beat clock at the top of its range. Runs
// headless on the real media from the repository root.
#include "platform/audio/mixer.h"
#include "support/headless_demo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

class LongRun : public vxtest::THeadlessDemoTest {
protected:
    // The frame just composed, as RGB bytes.
    static std::vector<unsigned char> Picture()
    {
        std::vector<unsigned char> rgb;
        int width = 0, height = 0;
        EXPECT_TRUE(ReadBackRGB(rgb, width, height));
        return rgb;
    }

    static bool Black(const std::vector<unsigned char>& rgb)
    {
        return std::all_of(rgb.begin(), rgb.end(), [](unsigned char v) { return v == 0; });
    }

    // The analysers' window must start at the frame that the position names within the music.
    static void ExpectWindowAt(long long frame)
    {
        const TFreqAmps& left = demo->leftBands;
        const int length = demo->musicSample->length;
        const int first = static_cast<int>(((frame % length) + length) % length);
        EXPECT_EQ(left.sdata[0], left.GetSampleValue(left, first));
        EXPECT_EQ(left.sdata[1023], left.GetSampleValue(left, static_cast<int>((first + 1023LL) % length)));
    }

    // One frame at the position: the window where it belongs, a picture that is not black and
    // differs from the previous one.
    static void ExpectFrameGoesOn(int position, std::vector<unsigned char>& previous)
    {
        SCOPED_TRACE(position);
        demo->Frame(position);
        ExpectWindowAt(position);
        const std::vector<unsigned char> picture = Picture();
        EXPECT_FALSE(Black(picture));
        EXPECT_NE(picture, previous);
        previous = picture;
    }

};

TEST_F(LongRun, PositionsUpToTheTopOfTheIntRangeKeepThePictureGoing)
{
    std::vector<unsigned char> previous;
    for (int position = INT_MAX - 2000;; position += 250) {
        ExpectFrameGoesOn(position, previous);
        if (position > INT_MAX - 250) break;
    }
    demo->Frame(INT_MAX);
    ExpectWindowAt(INT_MAX);
    EXPECT_FALSE(Black(Picture()));
}

// A 32-bit counter that wrapped reads negative; the analysers bring it into the music all the same.
TEST_F(LongRun, NegativePositionsOfAWrappedCounterKeepThePictureGoing)
{
    std::vector<unsigned char> previous;
    for (int position : {INT_MIN, INT_MIN + 1, INT_MIN + 1024, -4096, -1024, -1}) {
        ExpectFrameGoesOn(position, previous);
    }
}

// 13.5 hours of the music through the mixer, rendered offline: the position that the frame unit
// analyses must keep naming the frames being played, modulo the music's length, past 2^31.
TEST_F(LongRun, MixerPositionOfTheMusicKeepsStepPastTwoToThe31)
{
    const TAudioSample& music = *demo->musicSample;
    ASSERT_EQ(music.format, SF_STEREO16LE);
    TMixer mixer;
    mixer.Open(music.hertz, 2);
    const int handle = mixer.Start(demo->musicSample, true);
    ASSERT_GT(handle, 0);

    constexpr int CHUNK = 64 * TMixer::BLOCK_FRAMES;
    std::vector<std::int16_t> out(2 * CHUNK);
    std::vector<unsigned char> previous;
    long long played = 0;
    int last = 0;
    bool folded = false;
    while (played < (1LL << 31) + 4 * CHUNK) {
        mixer.Render(out.data(), CHUNK);
        played += CHUNK;
        const int position = mixer.Position(handle);
        ASSERT_EQ(position % music.length, played % music.length) << "after " << played << " frames";
        if (position >= last) {
            last = position;
            continue;
        }
        // Across the drop: what was heard goes on without a break, and so does the analysis.
        ASSERT_FALSE(folded) << "a second drop after " << played << " frames";
        folded = true;
        last = position;
        for (int i = 0; i < CHUNK; i += 997) {
            const long long frame = (played - CHUNK + i) % music.length;
            ASSERT_EQ(out[2 * i], static_cast<std::int16_t>(music.samples[4 * frame] | (music.samples[4 * frame + 1] << 8)))
                << "frame " << i << " of the chunk";
        }
        ExpectFrameGoesOn(position, previous);
        ExpectWindowAt(played);
    }
    EXPECT_TRUE(folded);
    ExpectFrameGoesOn(mixer.Position(handle), previous);
    ExpectWindowAt(played);
}

TEST_F(LongRun, BeatClockNearTheTopTurnsOnAsAnAngle)
{
    // Full-scale amplitudes add 282 per frame; past INT_MAX the clock keeps its angle modulo 360.
    for (int clock : {INT_MAX - 300, INT_MAX - 282, INT_MAX - 1, INT_MAX}) {
        SCOPED_TRACE(clock);
        const int next = AdvanceBeatClock(clock, 1.0f, 1.0f);
        EXPECT_GE(next, 0);
        EXPECT_EQ(next % 360, (static_cast<long long>(clock) + 282) % 360);
    }
    EXPECT_EQ(AdvanceBeatClock(INT_MAX, 0.0f, 0.0f), INT_MAX);

    demo->beatClock = INT_MAX - 1;
    for (int i = 0; i < 50; ++i) {
        demo->Frame(44100 * 60 + i * 882);
        EXPECT_GE(demo->beatClock, 0);
    }
    EXPECT_FALSE(Black(Picture()));
}

}  // namespace
