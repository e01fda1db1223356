// vornitrax-capture skipping ahead: a seek that draws nothing must leave the scene exactly where a
// full run would, and --frames loop must end with the music's loop.
#include "demo/demo.h"
#include "support/capture_run.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace vxtest;
namespace fs = std::filesystem;

// Not a whole number of frames: frame 25 (position 22050) is the loop's last, frame 26 starts past it.
constexpr int MUSIC_FRAMES = RATE / 2 + 300;
constexpr long long LOOP_FRAMES = 26;

std::vector<std::uint8_t> SoundBytes(const std::vector<std::uint8_t>& wav, long long fromFrame)
{
    return std::vector<std::uint8_t>(wav.begin() + 44 + fromFrame * 4, wav.end());
}

// The demo's media with the music replaced by half a second of loud tones, so that a few dozen
// frames cross the loop point and move the beat clock.
class SeekTest : public TMediaCopyTest {
protected:
    void SetUp() override { CopyMediaWithTones(MUSIC_FRAMES, {440.0, 650.0}, 0.6); }

    // beatClock after the frames before `frame`, from the analysers alone.
    int BeatClockAt(long long frame) const
    {
        TDemo demo;
        demo.musicSample = music;
        InitBands(demo);
        for (long long n = 0; n < frame; ++n) AnalyseAt(demo, int(Position(n) % music->length));
        return demo.beatClock;
    }
};

TEST_F(SeekTest, FramesAndSoundAfterASeekMatchARunFromTheStart)
{
    constexpr long long start = 40, frames = 3;
    // The background's pulse and the credits' colour would show a clock left behind.
    const int clock = BeatClockAt(start);
    ASSERT_GT(clock, 0);
    ASSERT_NE(clock % 90, 0);

    auto full = RunCaptureTool({"--frames", std::to_string(start + frames), "--out", "full"}, dir);
    auto seek = RunCaptureTool({"--start-frame", std::to_string(start), "--frames", std::to_string(frames),
                                "--out", "seek"}, dir);
    ASSERT_EQ(full.exit, 0) << full.output;
    ASSERT_EQ(seek.exit, 0) << seek.output;
    EXPECT_NE(seek.output.find("seeked 40 frames in "), std::string::npos) << seek.output;
    EXPECT_NE(seek.output.find("; wrote 3 frames in "), std::string::npos) << seek.output;

    for (long long i = start; i < start + frames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06lld.png", i);
        const std::vector<std::uint8_t> sought = ReadBytes(dir + "/seek/" + name);
        ASSERT_FALSE(sought.empty()) << name;
        EXPECT_EQ(sought, ReadBytes(dir + "/full/" + name)) << name;
    }
    const auto seekSound = SoundBytes(ReadBytes(dir + "/seek/audio.wav"), 0);
    EXPECT_EQ(seekSound.size(), std::size_t(Position(start + frames) - Position(start)) * 4);
    EXPECT_TRUE(seekSound == SoundBytes(ReadBytes(dir + "/full/audio.wav"), Position(start)));
}

// The demo's music file given as an own track, which is streamed and looped by seeking in the
// file, makes the frames and sound of the demo's own music, whole in memory: across the loop, and
// after a seek that crosses it.
TEST_F(SeekTest, AnOwnTrackMakesTheFramesOfTheSameMusicAsTheDemosOwnAlsoAfterASeek)
{
    constexpr long long frames = 2 * LOOP_FRAMES + 8, start = 2 * LOOP_FRAMES + 1, sought = 3;
    const std::string track = dir + "/media/Quillfen - kyx81.ogg";
    const auto capture = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"--credits", "SEEK TEST * "});
        auto run = RunCaptureTool(args, dir);
        EXPECT_EQ(run.exit, 0) << run.output;
    };
    capture({"--frames", std::to_string(frames), "--out", "own"});
    capture({"--music", track, "--frames", std::to_string(frames), "--out", "track"});
    capture({"--music", track, "--start-frame", std::to_string(start), "--frames", std::to_string(sought), "--out",
             "sought"});

    for (long long i = 0; i < frames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06lld.png", i);
        const std::vector<std::uint8_t> own = ReadBytes(dir + "/own/" + name);
        ASSERT_FALSE(own.empty()) << name;
        EXPECT_EQ(ReadBytes(dir + "/track/" + name), own) << name;
        if (i >= start && i < start + sought) {
            EXPECT_EQ(ReadBytes(dir + "/sought/" + name), own) << name;
        }
    }
    const std::vector<std::uint8_t> ownSound = ReadBytes(dir + "/own/audio.wav");
    EXPECT_TRUE(ReadBytes(dir + "/track/audio.wav") == ownSound);
    const auto soughtSound = SoundBytes(ReadBytes(dir + "/sought/audio.wav"), 0);
    EXPECT_EQ(soughtSound.size(), std::size_t(Position(start + sought) - Position(start)) * 4);
    EXPECT_TRUE(std::equal(soughtSound.begin(), soughtSound.end(), ownSound.begin() + 44 + Position(start) * 4));
}

TEST_F(SeekTest, FramesLoopEndsWithTheLastFrameInsideTheLoop)
{
    for (long long start : {0LL, LOOP_FRAMES - 1}) {
        const std::string out = "loop" + std::to_string(start);
        auto run = RunCaptureTool({"--start-frame", std::to_string(start), "--frames", "loop", "--out", out}, dir);
        ASSERT_EQ(run.exit, 0) << run.output;
        const long long count = LOOP_FRAMES - start;
        EXPECT_NE(run.output.find("wrote " + std::to_string(count) + " frames"), std::string::npos) << run.output;

        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir + "/" + out)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        ASSERT_EQ(names.size(), std::size_t(count) + 1) << start;
        char last[32];
        std::snprintf(last, sizeof last, "frame_%06lld.png", LOOP_FRAMES - 1);
        EXPECT_EQ(names.back(), last);
        EXPECT_EQ(ReadBytes(dir + "/" + out + "/audio.wav").size(),
                  44 + std::size_t(Position(LOOP_FRAMES) - Position(start)) * 4);
    }
}

TEST_F(SeekTest, BadLoopCapturesAreUsageErrors)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--frames", "loop", "--start-frame", std::to_string(LOOP_FRAMES)},
        {"--start-frame", "100000", "--frames", "loop"},
        {"--frames", "loops"},
        {"--frames", "-loop"},
        {"--frames", "loop", "--start-frame", "-1"},
        {"--frames", "loop", "--start-frame", "two"},
    };
    for (const auto& args : cases) {
        auto run = RunCaptureTool(args, dir);
        EXPECT_EQ(run.exit, 2) << args[1] << " " << (args.size() > 2 ? args[3] : "") << "\n" << run.output;
        EXPECT_NE(run.output.find("usage: vornitrax-capture"), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(dir + "/capture")) << run.output;
    }
}

}  // namespace
