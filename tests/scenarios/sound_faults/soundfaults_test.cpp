// Machines without sound, with a sound driver that cannot open, or with a device that goes away
// while the music plays: the demo goes on silently and still ends on Escape with exit code 0.
#include "demo/demo.h"
#include "platform/audio/audio.h"
#include "platform/graphics/gl_driver.h"
#include "platform/graphics/graphics.h"

#include "support/folders.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

using vxtest::SourceDir;

struct TAudioCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
};

void PrintTo(const TAudioCase& c, std::ostream* os)
{
    *os << c.name;
}

// The disk driver writes the mix into a file: one in a folder that does not exist cannot be
// opened, and /dev/full refuses every write.
const TAudioCase kAudioCases[] = {
    {"dummy_driver", {{"SDL_AUDIODRIVER", "dummy"}}},
    {"unknown_driver", {{"SDL_AUDIODRIVER", "no-such-sound-driver"}}},
    {"disk_driver_cannot_open", {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "/nonexistent-vx/dir/out.raw"}}},
    {"disk_writes_fail", {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "/dev/full"}}},
};

// The live program in a window of an Xvfb server of our own.
class LiveSoundFaults : public vxtest::XvfbTest, public ::testing::WithParamInterface<TAudioCase> {};

TEST_P(LiveSoundFaults, RunsSilentlyAndEndsOnEscapeWithZero)
{
    std::vector<std::string> env;
    for (const auto& [name, value] : GetParam().env) env.push_back(name + "=" + value);
    auto demo = Start({vxtest::DemoProgram()}, env, SourceDir());
    ASSERT_TRUE(demo->Started());
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << "no window; output:\n" << demo->output;
    ASSERT_FALSE(demo->Exit(1500ms).has_value()) << "the demo ended by itself; output:\n" << demo->output;
    EndWithEscape(window, *demo);
    EXPECT_EQ(demo->output.find("Sanitizer"), std::string::npos) << demo->output;
}

INSTANTIATE_TEST_SUITE_P(Audio, LiveSoundFaults, ::testing::ValuesIn(kAudioCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The frame unit itself with the music meant to play: each case runs in its own process (one
// per ctest entry), because the audio driver is chosen when the sound subsystem starts.
class InProcessSoundFaults : public ::testing::TestWithParam<TAudioCase> {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        for (const auto& [name, value] : GetParam().env) setenv(name.c_str(), value.c_str(), 1);
        if (chdir(SourceDir().c_str()) != 0) GTEST_SKIP() << "no source folder";
        demo = std::make_unique<TDemo>();
        TDemoOptions options;
        options.paceWithTimer = false;
        std::string error;
        ASSERT_TRUE(demo->Startup(options, error)) << error;
    }
    void TearDown() override
    {
        if (demo && demo->musicChannel) demo->musicChannel->Stop();
        ShutdownAudio();
        demo.reset();
        CloseGraphics();
    }

    // Frames for a while of real time, as the live loop would run them, or until the position
    // has moved; the last position seen.
    int RunFrames(std::chrono::milliseconds span, bool untilMoved = false)
    {
        const auto end = std::chrono::steady_clock::now() + span;
        int position = 0;
        while (std::chrono::steady_clock::now() < end && !(untilMoved && position > 0)) {
            position = demo->PlayPosition();
            EXPECT_GE(position, 0);
            demo->Frame(position);
            std::this_thread::sleep_for(20ms);
        }
        return position;
    }

    std::unique_ptr<TDemo> demo;
};

TEST_P(InProcessSoundFaults, FramesGoOnWithASilentOrPlayingPosition)
{
    const std::string name = GetParam().name;
    if (name == "unknown_driver" || name == "disk_driver_cannot_open") {
        // No output started: the channel is silent and the position stays 0.
        EXPECT_EQ(dynamic_cast<TMixerChannel*>(demo->musicChannel.get()), nullptr);
        EXPECT_EQ(RunFrames(300ms), 0);
    } else {
        // The device opened, whatever becomes of its output: the mixer's position moves on,
        // given time on a busy machine.
        EXPECT_GT(RunFrames(10s, true), 0);
    }
}

// The output closed under the playing music through the platform's own call; the demo holds
// its channel still and goes on with position 0.
TEST_P(InProcessSoundFaults, OutputShutDownWhilePlayingLeavesPositionZero)
{
    RunFrames(300ms);
    ShutdownAudio();
    EXPECT_EQ(RunFrames(200ms), 0);
    demo->musicChannel->Stop();
}

INSTANTIATE_TEST_SUITE_P(Audio, InProcessSoundFaults, ::testing::ValuesIn(kAudioCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
