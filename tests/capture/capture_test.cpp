// vornitrax-capture end to end: frames, sound in step with them, repeatable output, usage errors.
#include "platform/graphics/image.h"
#include "support/capture_run.h"
#include "support/child_process.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

using namespace vxtest;
namespace fs = std::filesystem;

using TFields = std::map<std::string, std::string>;

// Each stream of a media file as ffprobe reports it, every frame decoded and counted.
std::vector<TFields> ProbeStreams(const std::string& file)
{
    // The compact format prints one line per stream, such as codec_type=video|width=800, which is
    // split below at the bars and then at the first equals sign.
    TChild probe({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                  "stream=codec_type,codec_name,width,height,r_frame_rate,nb_read_frames,sample_rate,channels,"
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
        // Lines without a codec_type, such as messages or blank lines, do not count as streams.
        if (fields.contains("codec_type")) streams.push_back(fields);
    }
    return streams;
}

// Read without the locale, which may want a decimal comma.
double Number(const std::string& text)
{
    // Stays NAN when the text is not a number, such as N/A, and a comparison by EXPECT_NEAR then
    // fails instead of passing by chance.
    double value = NAN;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Peak signal to noise ratio of b against a over the red, green and blue of every pixel, in dB.
double Psnr(const TImage& a, const TImage& b)
{
    // Both images must have the same size, since b is indexed by the positions of a. A mean
    // squared error of 52 gives 10 × log10(65025 / 52), about 31 dB.
    double squares = 0;
    std::size_t samples = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        // Every fourth byte is left out, as only the three colours count.
        if (i % 4 == 3) continue;
        const double d = double(a.pixels[i]) - double(b.pixels[i]);
        squares += d * d;
        ++samples;
    }
    // Equal images have no error to divide by and count as infinitely close.
    return squares == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / (squares / double(samples)));
}

// The demo's media with the music replaced by one second of tones, so that a capture of a few
// frames crosses the loop point.
class CaptureTest : public TMediaCopyTest {
protected:
    void SetUp() override { CopyMediaWithTones(RATE, {440.0, 660.0}, 0.5); }
};

TEST_F(CaptureTest, WritesFramesAndTheSoundInStepWithThemAcrossTheLoopAndRepeatsExactly)
{
    // At 50 frames a second frame 48 starts at 0.96 s, so four frames run past the end of the
    // one-second music. The second run differs only in its folder.
    auto first = RunCaptureTool({"--frames", "4", "--start-frame", "48", "--out", "one"}, dir);
    auto second = RunCaptureTool({"--frames", "4", "--start-frame", "48", "--out", "two"}, dir);
    ASSERT_EQ(first.exit, 0) << first.output;
    ASSERT_EQ(second.exit, 0) << second.output;
    EXPECT_NE(first.output.find("seeked 48 frames in "), std::string::npos) << first.output;

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir + "/one")) names.push_back(entry.path().filename());
    // A directory is listed in no particular order. The names also show that files are numbered
    // from 0, not from the start frame.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"audio.wav", "frame_000000.png", "frame_000001.png",
                                               "frame_000002.png", "frame_000003.png"}));
    for (const std::string& name : names) {
        // Byte for byte, sound included, so nothing that varies between runs may reach the files.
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
    // 4 × 882 = 3528 sample frames. With 4 bytes each and a 44-byte header the file must be 14156
    // bytes long.
    const long long frames = Position(52) - Position(48);
    ASSERT_EQ(wav.size(), 44 + std::size_t(frames) * 4);
    for (long long i = 0; i < frames; ++i) {
        // The first 1764 frames come from the end of the music; at i = 1764 the position is 44100,
        // which wraps to 0.
        const std::size_t from = std::size_t((Position(48) + i) % music->length) * 4;
        ASSERT_TRUE(std::equal(wav.begin() + 44 + i * 4, wav.begin() + 48 + i * 4, music->samples.begin() + from))
            << "frame " << i;
    }
}

TEST_F(CaptureTest, TheVideoHoldsEachFrameInTurnAndTheSoundForAsLong)
{
    // Both tools are needed, one to encode and decode and the other to inspect, so the test is
    // skipped if either is absent.
    if (!OnPath("ffmpeg") || !OnPath("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    constexpr int FRAMES = 4;
    auto run = RunCaptureTool({"--frames", std::to_string(FRAMES), "--video", "out.mp4"}, dir);
    ASSERT_EQ(run.exit, 0) << run.output;

    const std::vector<TFields> streams = ProbeStreams(dir + "/out.mp4");
    ASSERT_EQ(streams.size(), 2u);
    // The order of the streams in the file is not part of what is tested. If neither is video, the
    // codec_type check below fails.
    const bool videoFirst = streams[0].at("codec_type") == "video";
    const TFields& video = streams[videoFirst ? 0 : 1];
    const TFields& audio = streams[videoFirst ? 1 : 0];
    EXPECT_EQ(video.at("codec_type"), "video");
    EXPECT_EQ(video.at("codec_name"), "h264");
    EXPECT_EQ(video.at("width"), "800");
    EXPECT_EQ(video.at("height"), "600");
    EXPECT_EQ(video.at("r_frame_rate"), "50/1");
    EXPECT_EQ(video.at("nb_read_frames"), std::to_string(FRAMES));
    // 4 frames last 0.08 s; half a frame of tolerance is too little to hide a missing or an extra
    // one.
    EXPECT_NEAR(Number(video.at("duration")), FRAMES / 50.0, 0.5 / 50);
    EXPECT_EQ(audio.at("codec_type"), "audio");
    EXPECT_EQ(audio.at("codec_name"), "aac");
    EXPECT_EQ(audio.at("sample_rate"), "44100");
    EXPECT_EQ(audio.at("channels"), "2");
    // AAC codes whole blocks of 1024 samples.
    EXPECT_NEAR(Number(audio.at("duration")), FRAMES / 50.0, 1024.0 / RATE);

    // Each decoded picture is its own frame and no neighbour comes as close, so none is dropped,
    // doubled or shifted: here about 31 dB against its own frame, 22 to 24 against a neighbour.
    fs::create_directories(dir + "/decoded");
    TChild decode({"ffmpeg", "-v", "error", "-i", dir + "/out.mp4", dir + "/decoded/%d.png"}, Environment({}, {}));
    ASSERT_EQ(decode.Exit(60s), 0) << decode.output;
    std::vector<std::shared_ptr<TImage>> written, decoded;
    for (int k = 0; k < FRAMES; ++k) {
        char name[32];
        // No --out was given, so the frames are in the default folder, capture.
        std::snprintf(name, sizeof name, "/capture/frame_%06d.png", k);
        written.push_back(LoadImageFile(dir + name, 0));
        // ffmpeg numbers its pictures from 1, so frame k is picture k + 1.
        decoded.push_back(LoadImageFile(dir + "/decoded/" + std::to_string(k + 1) + ".png", 0));
        // Stops here on a missing picture, before the pointers are used; the size check that
        // follows is what Psnr relies on.
        ASSERT_TRUE(written[k] && decoded[k]) << "frame " << k;
        ASSERT_EQ(decoded[k]->pixels.size(), written[k]->pixels.size());
    }
    for (int k = 0; k < FRAMES; ++k) {
        const double own = Psnr(*written[k], *decoded[k]);
        EXPECT_GE(own, 27.0) << "frame " << k;
        // The first and last frames have a single neighbour.
        for (int n : {k - 1, k + 1}) {
            if (n < 0 || n >= FRAMES) continue;
            // 3 dB is a factor of about two, so a neighbour must show roughly twice the squared
            // error of the right frame.
            EXPECT_LT(Psnr(*written[n], *decoded[k]), own - 3.0) << "frame " << k << " against " << n;
        }
    }
}

TEST_F(CaptureTest, WithoutFfmpegTheVideoFailsClearlyAndTheFramesStay)
{
    fs::create_directories(dir + "/emptybin");
    // PATH names only an empty folder, so ffmpeg cannot be found even on a machine that has it.
    auto run = RunCaptureTool({"--frames", "1", "--video", "out.mp4"}, dir, {"PATH=" + dir + "/emptybin"});
    EXPECT_EQ(run.exit, 1) << run.output;
    EXPECT_NE(run.output.find("ffmpeg"), std::string::npos) << run.output;
    // The frames and the sound must survive the failure of the video, which ends with code 1
    // rather than the 2 of a usage error.
    EXPECT_TRUE(fs::exists(dir + "/capture/frame_000000.png"));
    EXPECT_TRUE(fs::exists(dir + "/capture/audio.wav"));
}

TEST_F(CaptureTest, AnOutputFolderThatCannotBeMadeIsNamed)
{
    // An ordinary file sits where a parent folder is needed, so blocker/frames cannot be created
    // whatever the user's permissions.
    WriteBytes(dir + "/blocker", std::vector<std::uint8_t>{1});
    auto run = RunCaptureTool({"--frames", "1", "--out", "blocker/frames"}, dir);
    EXPECT_EQ(run.exit, 1) << run.output;
    EXPECT_NE(run.output.find("blocker/frames"), std::string::npos) << run.output;
}

TEST(CaptureUsage, BadArgumentsGiveTheUsageAndExitCodeTwo)
{
    // An unknown option, options lacking their value, numbers that are malformed, negative or only
    // begin with digits, such as 1e3, and a video requested together with --no-write.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"--frames"}, {"--frames", "ten"}, {"--frames", "-3"}, {"--start-frame", "1e3"},
        {"--out"},   {"--video"},  {"--no-write", "--video", "x.mp4"},
    };
    for (const auto& args : cases) {
        auto run = RunCaptureTool(args, SourceDir());
        EXPECT_EQ(run.exit, 2) << args[0] << "\n" << run.output;
        EXPECT_NE(run.output.find("usage: vornitrax-capture"), std::string::npos) << run.output;
    }
    // Asking for help is no error: the code is 0 and the text lists the options.
    auto help = RunCaptureTool({"--help"}, SourceDir());
    EXPECT_EQ(help.exit, 0);
    EXPECT_NE(help.output.find("--start-frame"), std::string::npos);
}

}  // namespace
