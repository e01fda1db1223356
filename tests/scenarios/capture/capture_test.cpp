// vornitrax-capture end to end: frames, sound in step with them, repeatable output, the video
// through the pipe and its failures, usage errors.
#include "platform/graphics/image.h"
#include "support/capture_run.h"
#include "support/child_process.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <csignal>
#include <map>
#include <sstream>

namespace {

using namespace vxtest;
namespace fs = std::filesystem;

using TFields = std::map<std::string, std::string>;

// Each stream of a media file as ffprobe reports it, every frame decoded and counted.
std::vector<TFields> ProbeStreams(const std::string& file)
{
    TChild probe({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                  "stream=codec_type,codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames,sample_rate,channels,"
                  "duration",
                  "-of", "compact=p=0", file},
                 Environment({}, {}));
    EXPECT_EQ(probe.Exit(60s), 0) << probe.output;
    std::vector<TFields> streams;
    std::istringstream lines(probe.output);
    for (std::string line; std::getline(lines, line);) {
        TFields fields;
        std::istringstream items(line);
        for (std::string item; std::getline(items, item, '|');) {
            const std::size_t eq = item.find('=');
            if (eq != std::string::npos) fields[item.substr(0, eq)] = item.substr(eq + 1);
        }
        if (fields.contains("codec_type")) streams.push_back(fields);
    }
    return streams;
}

// Read without the locale, which may want a decimal comma.
double Number(const std::string& text)
{
    double value = NAN;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Peak signal to noise ratio of b against a enlarged scale times by nearest neighbour, over the
// red, green and blue of every pixel, in dB.
double Psnr(const TImage& a, const TImage& b, int scale = 1)
{
    double squares = 0;
    std::size_t samples = 0;
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x) {
            const std::uint8_t* want = &a.pixels[(std::size_t(y / scale) * a.width + x / scale) * 4];
            const std::uint8_t* got = &b.pixels[(std::size_t(y) * b.width + x) * 4];
            for (int c = 0; c < 3; ++c) squares += (double(want[c]) - got[c]) * (double(want[c]) - got[c]);
            samples += 3;
        }
    }
    return squares == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / (squares / double(samples)));
}

// The files in a folder and below it, as paths relative to it.
std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_directory()) names.push_back(fs::relative(entry.path(), dir).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A stand-in for ffmpeg: a shell script named ffmpeg in folder bin, put first on PATH.
std::vector<std::string> StandInFfmpeg(const std::string& bin, const std::string& script)
{
    fs::create_directories(bin);
    const std::string text = "#!/bin/sh\n" + script + "\n";
    WriteBytes(bin + "/ffmpeg", std::vector<std::uint8_t>(text.begin(), text.end()));
    fs::permissions(bin + "/ffmpeg", fs::perms::owner_all);
    return {"PATH=" + bin + ":" + std::getenv("PATH")};
}

// The demo's media with the music replaced by one second of tones, so that a capture of a few
// frames crosses the loop point.
class CaptureTest : public TMediaCopyTest {
protected:
    void SetUp() override { CopyMediaWithTones(RATE, {440.0, 660.0}, 0.5); }
};

TEST_F(CaptureTest, WritesFramesAndTheSoundInStepWithThemAcrossTheLoopAndRepeatsExactly)
{
    auto first = RunCaptureTool({"--frames", "4", "--start-frame", "48", "--out", "one"}, dir);
    auto second = RunCaptureTool({"--frames", "4", "--start-frame", "48", "--out", "two"}, dir);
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
        auto frame = LoadImageFile(dir + "/one/" + name, 0, &reason);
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

// The frames go through the pipe and nowhere else: no PNG, no sound file and no partial video
// stays behind, and at each scale every decoded picture is its own frame enlarged, with no
// neighbour as close, so none is dropped, doubled or shifted.
TEST_F(CaptureTest, TheVideoThroughThePipeHoldsEachFrameInTurnAtEachScaleAndTheSoundForAsLong)
{
    if (!OnPath("ffmpeg") || !OnPath("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    constexpr int FRAMES = 4;
    auto reference = RunCaptureTool({"--frames", std::to_string(FRAMES), "--out", "frames"}, dir);
    ASSERT_EQ(reference.exit, 0) << reference.output;
    std::vector<std::shared_ptr<TImage>> written;
    for (int k = 0; k < FRAMES; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/frames/frame_%06d.png", k);
        written.push_back(LoadImageFile(dir + name, 0));
        ASSERT_TRUE(written[k]) << name;
    }

    for (int scale : {1, 2}) {
        SCOPED_TRACE("--scale " + std::to_string(scale));
        const std::string out = dir + "/x" + std::to_string(scale);
        fs::create_directories(out + "/tmp");
        auto run = RunCaptureTool(
            {"--frames", std::to_string(FRAMES), "--scale", std::to_string(scale), "--video", out + "/video.mp4"},
            dir, {"TMPDIR=" + out + "/tmp"});
        ASSERT_EQ(run.exit, 0) << run.output;
        EXPECT_NE(run.errors.find("encoded 4 frames in "), std::string::npos) << run.errors;
        EXPECT_EQ(FilesIn(out), std::vector<std::string>{"video.mp4"});
        EXPECT_FALSE(fs::exists(dir + "/capture"));

        const std::vector<TFields> streams = ProbeStreams(out + "/video.mp4");
        ASSERT_EQ(streams.size(), 2u);
        const bool videoFirst = streams[0].at("codec_type") == "video";
        const TFields& video = streams[videoFirst ? 0 : 1];
        const TFields& audio = streams[videoFirst ? 1 : 0];
        EXPECT_EQ(video.at("codec_type"), "video");
        EXPECT_EQ(video.at("codec_name"), "h264");
        EXPECT_EQ(video.at("pix_fmt"), "yuv420p");
        EXPECT_EQ(video.at("width"), std::to_string(800 * scale));
        EXPECT_EQ(video.at("height"), std::to_string(600 * scale));
        EXPECT_EQ(video.at("r_frame_rate"), "50/1");
        EXPECT_EQ(video.at("nb_read_frames"), std::to_string(FRAMES));
        EXPECT_NEAR(Number(video.at("duration")), FRAMES / 50.0, 0.5 / 50);
        EXPECT_EQ(audio.at("codec_type"), "audio");
        EXPECT_EQ(audio.at("codec_name"), "aac");
        EXPECT_EQ(audio.at("sample_rate"), "44100");
        EXPECT_EQ(audio.at("channels"), "2");
        // AAC codes whole blocks of 1024 samples.
        EXPECT_NEAR(Number(audio.at("duration")), FRAMES / 50.0, 1024.0 / RATE);

        // Here 28 to 32 dB against its own frame at x1 and 38 to 40 at x2, where the chroma's
        // quarters fall on whole pixels; about 20 against a neighbour.
        fs::create_directories(out + "/decoded");
        TChild decode({"ffmpeg", "-v", "error", "-i", out + "/video.mp4", out + "/decoded/%d.png"}, Environment({}, {}));
        ASSERT_EQ(decode.Exit(60s), 0) << decode.output;
        for (int k = 0; k < FRAMES; ++k) {
            auto decoded = LoadImageFile(out + "/decoded/" + std::to_string(k + 1) + ".png", 0);
            ASSERT_TRUE(decoded) << "frame " << k;
            ASSERT_EQ(decoded->width, 800 * scale);
            ASSERT_EQ(decoded->height, 600 * scale);
            const double own = Psnr(*written[k], *decoded, scale);
            EXPECT_GE(own, scale == 1 ? 25.0 : 32.0) << "frame " << k;
            for (int n : {k - 1, k + 1}) {
                if (n < 0 || n >= FRAMES) continue;
                EXPECT_LT(Psnr(*written[n], *decoded, scale), own - 3.0) << "frame " << k << " against " << n;
            }
        }
    }
}

// --out beside --video: the PNG frames and the sound as without a video, whatever its scale.
TEST_F(CaptureTest, WithAnOutputFolderTheFramesAreWrittenToo)
{
    if (!OnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    auto alone = RunCaptureTool({"--frames", "2", "--out", "alone"}, dir);
    auto both = RunCaptureTool({"--frames", "2", "--out", "both", "--scale", "2", "--video", "both.mp4"}, dir);
    ASSERT_EQ(alone.exit, 0) << alone.output;
    ASSERT_EQ(both.exit, 0) << both.output;
    ASSERT_EQ(FilesIn(dir + "/both"), FilesIn(dir + "/alone"));
    for (const std::string& name : FilesIn(dir + "/alone")) {
        EXPECT_EQ(ReadBytes(dir + "/both/" + name), ReadBytes(dir + "/alone/" + name)) << name;
    }
    EXPECT_TRUE(fs::exists(dir + "/both.mp4"));
}

// An ffmpeg that stops reading the frames ends the run at once, before the first tenth of the
// frames is reported, with its last error line or how it ended, and nothing that looks like
// the video remains.
TEST_F(CaptureTest, AnFfmpegThatStopsReadingEndsTheRunAtOnceAndLeavesNoVideo)
{
    struct TCase {
        const char* script;
        const char* message;
    };
    const std::vector<TCase> cases = {
        {"head -c 100000 >/dev/null\necho 'out.mp4.partial: No space left on device' >&2\nexit 1",
         "out.mp4.partial: No space left on device"},
        {"head -c 100000 >/dev/null", "ffmpeg ended before it had all the frames"},
        {"exit 3", "ffmpeg ended with exit code 3"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].script);
        const std::string name = "case" + std::to_string(i);
        const std::string work = dir + "/" + name;
        fs::create_directories(work + "/tmp");
        std::vector<std::string> env = StandInFfmpeg(work + "/bin", cases[i].script);
        env.push_back("TMPDIR=" + work + "/tmp");
        auto run = RunCaptureTool({"--frames", "100", "--video", name + "/out.mp4"}, dir, env);
        EXPECT_EQ(run.exit, 1) << run.output;
        const std::string message = "ffmpeg failed to make \"" + name + "/out.mp4\": " + cases[i].message;
        EXPECT_NE(run.errors.find(message), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find("10/100 frames"), std::string::npos) << run.errors;
        EXPECT_FALSE(fs::exists(work + "/out.mp4"));
        EXPECT_FALSE(fs::exists(work + "/out.mp4.partial"));
        EXPECT_TRUE(fs::is_empty(work + "/tmp"));
    }
}
// Without ffmpeg, or with a video folder that does not exist, not a frame is rendered.
TEST_F(CaptureTest, AVideoThatCannotBeMadeIsRefusedBeforeAnythingIsRendered)
{
    fs::create_directories(dir + "/emptybin");
    struct TCase {
        std::string video;
        std::vector<std::string> env;
        std::string message;
    };
    const std::vector<TCase> cases = {
        {"out.mp4", {"PATH=" + dir + "/emptybin"}, "ffmpeg is not on PATH"},
        {"missing/out.mp4", StandInFfmpeg(dir + "/bin", "exec cat >/dev/null"),
         "cannot write the video \"missing/out.mp4\": No such file or directory"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.video);
        auto run = RunCaptureTool({"--frames", "1", "--out", "frames", "--video", c.video}, dir, c.env);
        EXPECT_EQ(run.exit, 1) << run.output;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        EXPECT_FALSE(fs::exists(dir + "/frames/frame_000000.png"));
        EXPECT_FALSE(fs::exists(dir + "/" + c.video));
    }
}

// Interrupted half-way (here by the stand-in ffmpeg, which sends the signal), the tool ends
// ffmpeg, removes the partial video and the sound, and then ends by the signal.
TEST_F(CaptureTest, AnInterruptedVideoLeavesNothingBehind)
{
    std::vector<std::string> env =
        StandInFfmpeg(dir + "/bin", "head -c 3000000 >/dev/null\nkill -TERM $PPID\nexec cat >/dev/null");
    fs::create_directories(dir + "/tmp");
    env.push_back("TMPDIR=" + dir + "/tmp");
    auto run = RunCaptureTool({"--frames", "100", "--video", "out.mp4"}, dir, env);
    EXPECT_EQ(run.exit, 128 + SIGTERM) << run.output;
    EXPECT_NE(run.errors.find("interrupted, so no video was made"), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(dir + "/out.mp4"));
    EXPECT_FALSE(fs::exists(dir + "/out.mp4.partial"));
    EXPECT_TRUE(fs::is_empty(dir + "/tmp"));
}

TEST_F(CaptureTest, AnOutputFolderThatCannotBeMadeIsNamed)
{
    WriteBytes(dir + "/blocker", std::vector<std::uint8_t>{1});
    auto run = RunCaptureTool({"--frames", "1", "--out", "blocker/frames"}, dir);
    EXPECT_EQ(run.exit, 1) << run.output;
    EXPECT_NE(run.output.find("blocker/frames"), std::string::npos) << run.output;
}

TEST(CaptureUsage, BadArgumentsGiveTheUsageAndExitCodeTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"--frames"}, {"--frames", "ten"}, {"--frames", "-3"}, {"--start-frame", "1e3"},
        {"--out"},   {"--video"},  {"--no-write", "--video", "x.mp4"},
        {"--scale", "0", "--video", "x.mp4"}, {"--scale", "5", "--video", "x.mp4"}, {"--scale", "2"},
        {"--frames", "0", "--video", "x.mp4"}, {"--music", "a.flac", "b.flac"}, {"--credits", "\xE2\x98\x83"},
    };
    for (const auto& args : cases) {
        auto run = RunCaptureTool(args, SourceDir());
        EXPECT_EQ(run.exit, 2) << args[0] << "\n" << run.output;
        EXPECT_NE(run.output.find("usage: vornitrax-capture"), std::string::npos) << run.output;
    }
    auto help = RunCaptureTool({"--help"}, SourceDir());
    EXPECT_EQ(help.exit, 0);
    EXPECT_NE(help.output.find("--start-frame"), std::string::npos);
    auto version = RunCaptureTool({"--version"}, SourceDir());
    EXPECT_EQ(version.exit, 0);
    EXPECT_TRUE(version.output.starts_with("vornitrax-capture 1.")) << version.output;
}

}  // namespace
