// Machines without sound, with a sound driver that cannot open, or with a device that goes away
// while the music plays: the demo goes on silently and still ends on Escape with exit code 0.
#include "badmedia/child_process.h"
#include "demo/demo.h"
#include "platform/audio.h"
#include "platform/gl_driver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::string SourceDir()
{
    const char* dir = std::getenv("VX_SOURCE_DIR");
    return dir ? dir : ".";
}

bool OnPath(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

struct TAudioCase {
    const char* name;
    TChildProcess::TEnv env;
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
class LiveSoundFaults : public ::testing::TestWithParam<TAudioCase> {
protected:
    void SetUp() override
    {
        if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
        // Xvfb picks a free display number itself and writes it out, so parallel tests never share one.
        server = std::make_unique<TChildProcess>(
            std::vector<std::string>{XVFB, "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, "/",
            TChildProcess::TEnv{});
        ASSERT_TRUE(server->Started());
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (server->Stdout().find('\n') == std::string::npos && server->Running() &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
        const std::string number = server->Stdout();
        ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb gave no display number";
        display = ":" + number.substr(0, number.find('\n'));
        while (!Xdotool("getmouselocation") && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(server->Running()) << "Xvfb did not start on " << display;
    }

    bool Xdotool(const std::string& args) const
    {
        return std::system(("DISPLAY=" + display + " timeout 20 xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
    }

    std::string display;
    std::unique_ptr<TChildProcess> server;
};

TEST_P(LiveSoundFaults, RunsSilentlyAndEndsOnEscapeWithZero)
{
    TChildProcess::TEnv env = GetParam().env;
    env.insert(env.end(), {{"DISPLAY", display}, {"SDL_VIDEODRIVER", "x11"}, {"VX_NO_MESSAGE_BOX", "1"}});
    TChildProcess demo({VX_PROGRAM}, SourceDir(), env);
    ASSERT_TRUE(demo.Started());
    ASSERT_TRUE(Xdotool("search --sync --name Vornitrax")) << "no window; stderr:\n" << demo.Stderr();
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(demo.Running()) << "the demo ended by itself; stderr:\n" << demo.Stderr();
    ASSERT_TRUE(Xdotool("search --sync --name Vornitrax windowfocus --sync keydown Escape"));
    const std::optional<int> code = demo.Wait(10s);
    Xdotool("keyup Escape");
    ASSERT_TRUE(code.has_value()) << "still running 10 s after Escape; stderr:\n" << demo.Stderr();
    EXPECT_EQ(*code, 0) << demo.Stderr();
    EXPECT_EQ(demo.Stderr().find("Sanitizer"), std::string::npos) << demo.Stderr();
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

    // Frames for a while of real time, as the live loop would run them; the last position seen.
    int RunFrames(std::chrono::milliseconds span)
    {
        const auto end = std::chrono::steady_clock::now() + span;
        int position = 0;
        while (std::chrono::steady_clock::now() < end) {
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
        // The device opened, whatever becomes of its output: the mixer's position moves on.
        EXPECT_GT(RunFrames(500ms), 0);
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
