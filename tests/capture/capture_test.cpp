// vornitrax-capture end to end: frames, sound in step with them, repeatable output, usage errors.
#include "audio/ogg_encoder.h"
#include "platform/audio/sample_loader.h"
#include "platform/graphics/image.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace vxtest;
namespace fs = std::filesystem;

constexpr int RATE = 44100;

std::string Capture()
{
    return std::string(std::getenv("VX_BINARY_DIR")) + "/vornitrax-capture";
}

struct TRun {
    std::optional<int> exit;
    std::string output;
};

TRun RunCapture(const std::vector<std::string>& args, const std::string& workingDir,
                const std::vector<std::string>& env = {})
{
    std::vector<std::string> argv{Capture()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> extra{"SDL_VIDEODRIVER=offscreen", "VX_NO_MESSAGE_BOX=1"};
    extra.insert(extra.end(), env.begin(), env.end());
    TChild child(argv, Environment(extra, {"SDL_VIDEODRIVER", "DISPLAY"}), workingDir);
    if (!child.Started()) return {};
    TRun run;
    run.exit = child.Exit(120s);
    run.output = child.output;
    return run;
}

long long Position(long long frame)
{
    return frame * RATE / 50;
}

// A working directory with the demo's media, the music replaced by one second of tones, so that
// a capture of a few frames crosses the loop point.
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = ScratchDir("capture-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::copy(fs::path(std::getenv("VX_SOURCE_DIR")) / "media", fs::path(dir) / "media",
                 fs::copy_options::recursive);
        const std::vector<float> tones = Tones(RATE, RATE, {440.0, 660.0}, 0.5);
        WriteBytes(dir + "/media/Quillfen - kyx81.ogg", EncodeOggVorbis(2, RATE, tones));
        std::string reason;
        music = LoadAudioSample(dir + "/media/Quillfen - kyx81.ogg", &reason);
        ASSERT_TRUE(music) << reason;
        ASSERT_EQ(music->length, RATE);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string dir;
    std::shared_ptr<TAudioSample> music;
};

TEST_F(CaptureTest, WritesFramesAndTheSoundInStepWithThemAcrossTheLoopAndRepeatsExactly)
{
    auto first = RunCapture({"--frames", "4", "--start-frame", "48", "--out", "one"}, dir);
    auto second = RunCapture({"--frames", "4", "--start-frame", "48", "--out", "two"}, dir);
    ASSERT_EQ(first.exit, 0) << first.output;
    ASSERT_EQ(second.exit, 0) << second.output;
    EXPECT_NE(first.output.find("seeked 48 frames in "), std::string::npos) << first.output;

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir + "/one")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"audio.wav", "frame_000000.png", "frame_000001.png",
                                               "frame_000002.png", "frame_000003.png"}));
    for (const std::string& name : names) {
        EXPECT_EQ(ReadBytes(dir + "/one/" + name), ReadBytes(dir + "/two/" + name)) << name;
        if (name == "audio.wav") continue;
        std::string reason;
        auto frame = LoadImage(dir + "/one/" + name, 0, &reason);
        ASSERT_TRUE(frame) << reason;
        EXPECT_EQ(frame->width, 800);
        EXPECT_EQ(frame->height, 600);
    }

    // Frames 48 ... 51 cover positions 42336 ... 45863: the last 1764 frames of the loop, then its start.
    const std::vector<std::uint8_t> wav = ReadBytes(dir + "/one/audio.wav");
    const long long frames = Position(52) - Position(48);
    ASSERT_EQ(wav.size(), 44 + std::size_t(frames) * 4);
    for (long long i = 0; i < frames; ++i) {
        const std::size_t from = std::size_t((Position(48) + i) % music->length) * 4;
        ASSERT_TRUE(std::equal(wav.begin() + 44 + i * 4, wav.begin() + 48 + i * 4, music->samples.begin() + from))
            << "frame " << i;
    }
}

TEST_F(CaptureTest, WithoutFfmpegTheVideoFailsClearlyAndTheFramesStay)
{
    fs::create_directories(dir + "/emptybin");
    auto run = RunCapture({"--frames", "1", "--video", "out.mp4"}, dir, {"PATH=" + dir + "/emptybin"});
    EXPECT_EQ(run.exit, 1) << run.output;
    EXPECT_NE(run.output.find("ffmpeg"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(dir + "/capture/frame_000000.png"));
    EXPECT_TRUE(fs::exists(dir + "/capture/audio.wav"));
}

TEST_F(CaptureTest, AnOutputFolderThatCannotBeMadeIsNamed)
{
    WriteBytes(dir + "/blocker", std::vector<std::uint8_t>{1});
    auto run = RunCapture({"--frames", "1", "--out", "blocker/frames"}, dir);
    EXPECT_EQ(run.exit, 1) << run.output;
    EXPECT_NE(run.output.find("blocker/frames"), std::string::npos) << run.output;
}

TEST(CaptureUsage, BadArgumentsGiveTheUsageAndExitCodeTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"--frames"}, {"--frames", "ten"}, {"--frames", "-3"}, {"--start-frame", "1e3"},
        {"--out"},   {"--video"},  {"--no-write", "--video", "x.mp4"},
    };
    for (const auto& args : cases) {
        auto run = RunCapture(args, std::getenv("VX_SOURCE_DIR"));
        EXPECT_EQ(run.exit, 2) << args[0] << "\n" << run.output;
        EXPECT_NE(run.output.find("usage: vornitrax-capture"), std::string::npos) << run.output;
    }
    auto help = RunCapture({"--help"}, std::getenv("VX_SOURCE_DIR"));
    EXPECT_EQ(help.exit, 0);
    EXPECT_NE(help.output.find("--start-frame"), std::string::npos);
}

}  // namespace
