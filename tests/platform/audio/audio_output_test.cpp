/*
 * Plays a known ramp through the audio layer and checks both the state it reports and the samples
 * that reach the device. The fixture points SDL at a file, so a test can play, shut down and then
 * compare the recording with the ramp value by value. The tests without the fixture cover the
 * silent output: what is chosen when a name or a driver is refused, and which samples are turned
 * down. The chosen output is shared by the whole process, so the fixture shuts it down after each
 * test.
 */
#include "platform/audio/audio.h"
#include "support/builders.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace vxtest;

// SDL's disk driver writes what the device plays to a file, in real time.
class DiskAudioTest : public testing::Test {
protected:
    // The variables must be set before a test calls SetAudioDriver, since SDL reads them when its
    // audio starts.
    void SetUp() override
    {
        output = ScratchDir(testing::UnitTest::GetInstance()->current_test_info()->name()) + "/device.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
    }
    // Also runs when an ASSERT leaves the test early; after a test that shut down by itself it is
    // a second call.
    void TearDown() override { ShutdownAudio(); }

    // The device's stream as interleaved stereo values.
    std::vector<std::int16_t> Played() const
    {
        const auto bytes = ReadBytes(output);
        std::vector<std::int16_t> values(bytes.size() / 2);
        std::memcpy(values.data(), bytes.data(), values.size() * 2);
        return values;
    }

    std::string output;
};

// Frame i of 1000 is (i + 1, -3 * i - 7): frame 0 is not silent and every frame differs.
std::int16_t RampValue(std::size_t frame, int channel)
{
    // The modulo makes the expected stream loop like the sample: frame 999 is (1000, -3004) and
    // frame 1000 is (1, -7) again.
    const int i = static_cast<int>(frame % 1000);
    return static_cast<std::int16_t>(channel == 0 ? i + 1 : -3 * i - 7);
}

std::shared_ptr<TAudioSample> Ramp()
{
    std::vector<std::int16_t> values;
    for (std::size_t i = 0; i < 1000; ++i) values.insert(values.end(), {RampValue(i, 0), RampValue(i, 1)});
    return Stereo16(44100, values);
}

TEST_F(DiskAudioTest, PlaysTheLoopedSampleExactlyThenFadesToSilence)
{
    // Names match whatever their case, and an unknown one returns 0 and leaves the current output
    // in place.
    ASSERT_EQ(SetAudioDriver("mixer DEVICE"), 1);
    EXPECT_EQ(CurrentAudioOutput().Name(), "Mixer Device");
    EXPECT_EQ(SetAudioDriver("Bogus"), 0);
    EXPECT_EQ(CurrentAudioOutput().Name(), "Mixer Device");
    const auto sample = Ramp();
    const auto sound = LoadSound(sample, SOUND_LOOP);
    ASSERT_TRUE(sound);
    const auto channel = std::dynamic_pointer_cast<TMixerChannel>(sound->Play());
    ASSERT_TRUE(channel);
    EXPECT_GT(channel->mixHandle, 0);

    int last = 0;
    const auto until = std::chrono::steady_clock::now() + 400ms;
    while (std::chrono::steady_clock::now() < until) {
        const int position = MixerChannelPosition(channel->mixHandle);
        // The position moves in whole blocks of 512 frames and keeps growing across loops instead
        // of wrapping at the sample's 1000 frames.
        EXPECT_EQ(position % 512, 0);
        EXPECT_GE(position, last);
        last = position;
        std::this_thread::sleep_for(2ms);
    }
    // Past 2000 frames the loop point has been crossed at least twice, so the comparison below
    // covers the joins.
    EXPECT_GT(last, 2 * sample->length);
    channel->Stop();
    // Must come before the recording is read, so that the device is no longer writing to it.
    ShutdownAudio();
    EXPECT_EQ(CurrentAudioOutput().Name(), "Null");
    channel->Stop();  // safe after shutdown
    EXPECT_EQ(MixerChannelPosition(channel->mixHandle), 0);

    const auto played = Played();
    // Skips the silence recorded before the sound began. Both values of frame 0 are nonzero, so
    // the first nonzero value must be a left one, at an even index.
    std::size_t start = 0;
    while (start < played.size() && played[start] == 0) ++start;
    ASSERT_EQ(start % 2, 0u);
    std::size_t frame = 0;
    const std::size_t frames = (played.size() - start) / 2;
    while (frame < frames && played[start + 2 * frame] == RampValue(frame, 0) &&
           played[start + 2 * frame + 1] == RampValue(frame, 1)) {
        ++frame;
    }
    // One block of slack against the last position seen: if that was 16384, more than 15872 frames
    // must match.
    EXPECT_GT(frame, static_cast<std::size_t>(last) - 512) << "the loop broke at frame " << frame;
    // What follows is the fade-out block and silence: never louder than the sample would be.
    for (std::size_t f = frame; f < frames; ++f) {
        for (int c = 0; c < 2; ++c) {
            const int v = played[start + 2 * f + c];
            ASSERT_LE(std::abs(v), std::abs(RampValue(f, c))) << "frame " << f;
            // The fade may take up one block of 512 frames after the last exact one; from there on
            // each value must be zero.
            if (f >= frame + 512) {
                ASSERT_EQ(v, 0) << "frame " << f;
            }
        }
    }
}

TEST_F(DiskAudioTest, ProcessExitWhilePlayingShutsDownCleanly)
{
    // This style starts the test binary afresh for the child instead of going on in a bare fork,
    // which is unreliable once threads exist. The child runs SetUp too, under the same test name.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit does not destroy locals, so the channel is still held and playing when the exit
    // handlers run.
    EXPECT_EXIT(
        {
            SetAudioDriver("Mixer Device");
            auto channel = LoadSound(Ramp(), SOUND_LOOP)->Play();
            std::this_thread::sleep_for(100ms);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    const auto played = Played();
    // Two values a frame: at least one block of 512 frames must have been written by the child.
    ASSERT_GE(played.size(), 2u * 512);
    // The stream ends in silence, reached through the fade-out.
    EXPECT_EQ(played[played.size() - 2], 0);
    EXPECT_EQ(played[played.size() - 1], 0);
}

TEST(AudioOutputTest, UnknownOutputLeavesTheSilentOneWhoseChannelsAreInert)
{
    EXPECT_EQ(SetAudioDriver("No Such Output"), 0);
    EXPECT_EQ(CurrentAudioOutput().Name(), "Null");
    const auto sound = LoadSound(Ramp(), SOUND_LOOP);
    ASSERT_TRUE(sound);
    const auto channel = sound->Play();
    ASSERT_TRUE(channel);
    EXPECT_EQ(std::dynamic_pointer_cast<TMixerChannel>(channel), nullptr);
    channel->Stop();
    EXPECT_EQ(MixerChannelPosition(1), 0);
    EXPECT_EQ(SetAudioDriver("null"), 1);
    EXPECT_EQ(CurrentAudioOutput().Name(), "Null");
}

TEST(AudioOutputTest, NoSoundDriverFallsBackToSilenceWithOneLine)
{
    // No fixture here, so the variable is set by hand; SDL knows no driver of that name and cannot
    // open a device.
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(SetAudioDriver("Mixer Device"), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CurrentAudioOutput().Name(), "Null");
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    const auto channel = LoadSound(Ramp(), SOUND_LOOP)->Play();
    EXPECT_EQ(std::dynamic_pointer_cast<TMixerChannel>(channel), nullptr);
}

TEST(AudioOutputTest, UnplayableSamplesMakeNoSound)
{
    auto shortOfBytes = Ramp();
    // Cuts the 4000 bytes of 1000 stereo frames to 100 without touching the length, so the sample
    // claims more than it holds.
    shortOfBytes->samples.resize(100);
    EXPECT_EQ(LoadSound(nullptr, 0), nullptr);
    EXPECT_EQ(LoadSound(shortOfBytes, 0), nullptr);
}

}  // namespace
