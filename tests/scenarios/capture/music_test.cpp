// vornitrax-capture --music: a video of another track, its length, its sound to the sample, the
// scene reacting to it, its credits, and the tracks it refuses before anything is made. The
// tracks are made here by ffmpeg's generators, apart from an OGG Vorbis of our own encoder, which
// goes through the demo's loader without ffmpeg.
#include "platform/audio/sample_loader.h"
#include "platform/graphics/image.h"
#include "support/capture_run.h"
#include "support/child_process.h"
#include "support/folders.h"
#include "support/ogg_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace vxtest;
namespace fs = std::filesystem;

std::string FrameFile(const std::string& dir, long long index)
{
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06lld.png", index);
    return dir + name;
}

long long FilesIn(const std::string& dir)
{
    return std::distance(fs::directory_iterator(dir), fs::directory_iterator());
}

// The first frame past a music of that many frames at 44100 Hz: the frames of a video of it once.
long long FramesOf(long long musicFrames)
{
    return (musicFrames * 50 + RATE - 1) / RATE;
}

std::vector<std::uint8_t> WavData(const std::string& file)
{
    const std::vector<std::uint8_t> wav = ReadBytes(file);
    return wav.size() < 44 ? wav : std::vector<std::uint8_t>(wav.begin() + 44, wav.end());
}

// The pixels in which two frames differ: their count, and the rows from the first to the last.
struct TDifference {
    long long pixels = 0;
    int top = -1, bottom = -1;
};

TDifference Difference(const std::string& a, const std::string& b, int fromRow = 0, int toRow = 600)
{
    const auto first = LoadImageFile(a, 0), second = LoadImageFile(b, 0);
    TDifference d;
    if (!first || !second) return {-1, -1, -1};
    for (int y = fromRow; y < toRow; ++y) {
        for (int x = 0; x < first->width; ++x) {
            const std::size_t at = (std::size_t(y) * first->width + x) * 4;
            if (std::equal(&first->pixels[at], &first->pixels[at + 3], &second->pixels[at])) continue;
            ++d.pixels;
            if (d.top < 0) d.top = y;
            d.bottom = y;
        }
    }
    return d;
}

// The tool runs in the source tree, on the demo's own media, with its files in a folder of the test's.
class MusicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = ScratchDir(std::string("music-") + test->name());
    }

    TCaptureRun Capture(std::vector<std::string> args, const std::vector<std::string>& env = {})
    {
        return RunCaptureTool(args, SourceDir().string(), env);
    }

    // A track made by ffmpeg from a lavfi source, with the options given, in the test's folder.
    std::string MakeTrack(const std::string& name, const std::string& source, const std::vector<std::string>& options)
    {
        const std::string file = dir + "/" + name;
        std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(file);
        TChild make(args, Environment({}, {}));
        EXPECT_EQ(make.Exit(60s), 0) << make.output;
        return file;
    }

    // ffmpeg's own decode of a track, resampled to 44100 Hz stereo, as 16-bit little-endian frames.
    std::vector<std::uint8_t> FfmpegDecode(const std::string& track)
    {
        const std::string raw = track + ".raw";
        TChild decode({"ffmpeg", "-v", "error", "-y", "-i", track, "-map", "0:a:0", "-f", "s16le", "-c:a",
                       "pcm_s16le", "-ar", "44100", "-ac", "2", raw},
                      Environment({}, {}));
        EXPECT_EQ(decode.Exit(60s), 0) << decode.output;
        return ReadBytes(raw);
    }

    static bool HaveFfmpeg() { return OnPath("ffmpeg") && OnPath("ffprobe"); }

    std::string dir;
};

// 48 kHz mono tracks: with --frames loop the video lasts the track once, its frames and sound
// alike, and the sound is ffmpeg's resampled decode to the sample; the credits name the track
// from the container's tags, or from the stream's where OGG keeps them.
TEST_F(MusicTest, FramesLoopLastsTheTrackOnceWithItsDecodedSound)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    struct TCase {
        std::string name;
        std::vector<std::string> options;
        std::string credits;
        bool video;  // one MP4 shows it, as encoding is the slow part
    };
    const std::vector<TCase> cases = {
        {"tone.flac", {"-ac", "1", "-metadata", "artist=Ann Example", "-metadata", "title=First Light"},
         "Ann Example - First Light", true},
        {"tone.opus", {"-ac", "1", "-c:a", "libopus", "-b:a", "64k", "-metadata", "title=Second Light"},
         "Second Light", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string track = MakeTrack(c.name, "sine=f=440:r=48000:d=0.73", c.options);
        const std::vector<std::uint8_t> decoded = FfmpegDecode(track);
        ASSERT_GT(decoded.size(), 30000u * 4);
        const long long frames = FramesOf(decoded.size() / 4);
        const std::string out = dir + "/" + c.name + "-frames", video = dir + "/" + c.name + ".mp4";

        std::vector<std::string> args = {"--music", track, "--frames", "loop", "--out", out};
        if (c.video) args.insert(args.end(), {"--video", video});
        auto run = Capture(args);
        ASSERT_EQ(run.exit, 0) << run.output;
        const std::string length = "vornitrax-capture: \"" + track + "\" lasts 0:00.7";
        EXPECT_EQ(run.errors.substr(0, length.size()), length) << run.errors;
        EXPECT_NE(run.errors.find(": " + std::to_string(frames) + " frames\n"), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("the credits name the music \"" + c.credits + "\""), std::string::npos)
            << run.errors;
        EXPECT_EQ(FilesIn(out), frames + 1);
        EXPECT_TRUE(fs::exists(FrameFile(out, frames - 1)));
        EXPECT_TRUE(WavData(out + "/audio.wav") == decoded);
        if (!c.video) continue;

        TChild pictures({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                         "stream=nb_read_frames", "-of", "csv=p=0", video},
                        Environment({}, {}));
        ASSERT_EQ(pictures.Exit(60s), 0) << pictures.output;
        EXPECT_EQ(pictures.output, std::to_string(frames) + "\n");
        TChild sound({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=duration", "-of",
                      "csv=p=0", video},
                     Environment({}, {}));
        ASSERT_EQ(sound.Exit(60s), 0) << sound.output;
        // AAC codes whole blocks of 1024 samples.
        EXPECT_NEAR(std::strtod(sound.output.c_str(), nullptr), double(decoded.size() / 4) / RATE, 1024.0 / RATE);
    }
}

// The demo's loader takes an OGG Vorbis at 44100 Hz stereo without ffmpeg: --frames loop gives
// the track once and --frames N loops it, the sound as the loader decodes it; with no tags the
// credits name the file.
TEST_F(MusicTest, AnOggVorbisAt44100GoesThroughTheDemosLoaderAndLoopsWhenAskedForMore)
{
    constexpr int TRACK_FRAMES = RATE / 2 + 123;
    const std::string track = dir + "/Night Drive.ogg";
    ASSERT_TRUE(WriteBytes(track, EncodeOggVorbis(2, RATE, Tones(RATE, TRACK_FRAMES, {440.0, 660.0}, 0.5))));
    const auto sample = LoadAudioSample(track);
    ASSERT_TRUE(sample);
    ASSERT_EQ(sample->length, TRACK_FRAMES);
    fs::create_directories(dir + "/emptybin");
    const std::vector<std::string> noFfmpeg = {"PATH=" + dir + "/emptybin"};

    auto once = Capture({"--music", track, "--frames", "loop", "--out", dir + "/once"}, noFfmpeg);
    ASSERT_EQ(once.exit, 0) << once.output;
    EXPECT_NE(once.errors.find("the credits name the music \"Night Drive\""), std::string::npos) << once.errors;
    EXPECT_EQ(FilesIn(dir + "/once"), FramesOf(TRACK_FRAMES) + 1);
    EXPECT_TRUE(WavData(dir + "/once/audio.wav") == sample->samples);

    constexpr long long MORE = 40;
    auto more = Capture({"--music", track, "--frames", std::to_string(MORE), "--out", dir + "/more"}, noFfmpeg);
    ASSERT_EQ(more.exit, 0) << more.output;
    EXPECT_EQ(FilesIn(dir + "/more"), MORE + 1);
    std::vector<std::uint8_t> looped = sample->samples;
    looped.insert(looped.end(), sample->samples.begin(),
                  sample->samples.begin() + (Position(MORE) - TRACK_FRAMES) * 4);
    EXPECT_TRUE(WavData(dir + "/more/audio.wav") == looped);
}

// A FLAC that is silent, then a tone: its silent frames are the frames of a silent track byte for
// byte, and its tone frames differ from them between the giant scroller and the credits, where
// the logo and the background stand.
TEST_F(MusicTest, TheSceneReactsToAToneAndItsSilentFramesMatchASilentTrack)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string toned =
        MakeTrack("toned.flac", "aevalsrc=if(lt(t\\,0.4)\\,0\\,0.8*sin(2*PI*330*t)):s=48000:d=0.8", {"-ac", "1"});
    const std::string silent = MakeTrack("silent.flac", "anullsrc=r=48000:cl=mono:d=0.8", {});
    // The same credits for both, which would otherwise name each file.
    auto tone = Capture({"--music", toned, "--credits", "TEST * ", "--frames", "loop", "--out", dir + "/toned"});
    auto quiet = Capture({"--music", silent, "--credits", "TEST * ", "--frames", "loop", "--out", dir + "/silent"});
    ASSERT_EQ(tone.exit, 0) << tone.output;
    ASSERT_EQ(quiet.exit, 0) << quiet.output;

    // The tone starts at 17640 on the 44100 Hz clock; frame 15 reads 13230 ... 14253, clear of
    // the resampler's ringing before it.
    for (long long n = 0; n <= 15; ++n) {
        EXPECT_TRUE(ReadBytes(FrameFile(dir + "/toned", n)) == ReadBytes(FrameFile(dir + "/silent", n)))
            << "frame " << n;
    }
    for (long long n : {22LL, 30LL, 39LL}) {
        const TDifference d = Difference(FrameFile(dir + "/toned", n), FrameFile(dir + "/silent", n), 180, 520);
        EXPECT_GT(d.pixels, 1000) << "frame " << n;
    }
}

// --credits replaces the line, and nothing outside the credits band changes; a text of which the
// font draws nothing, even spelt in ASCII, is refused.
TEST_F(MusicTest, CreditsChangeOnlyTheCreditsBand)
{
    const std::vector<std::string> frame = {"--start-frame", "30", "--frames", "1"};
    std::vector<std::string> own = frame, given = frame;
    own.insert(own.end(), {"--out", dir + "/own"});
    given.insert(given.end(), {"--credits", "A VIDEO MADE IN A TEST * ", "--out", dir + "/given"});
    auto first = Capture(own), second = Capture(given);
    ASSERT_EQ(first.exit, 0) << first.output;
    ASSERT_EQ(second.exit, 0) << second.output;
    const TDifference d = Difference(FrameFile(dir + "/own", 0), FrameFile(dir + "/given", 0));
    EXPECT_GT(d.pixels, 500);
    // The line's glyphs are 32 pixels high at y 554, riding a wave of 10.
    EXPECT_GE(d.top, 520) << d.top << " to " << d.bottom;
    EXPECT_TRUE(WavData(dir + "/own/audio.wav") == WavData(dir + "/given/audio.wav"));

    auto refused = Capture({"--credits", "\xE2\x98\x83 \xE2\x98\x83", "--frames", "1", "--out", dir + "/no"});
    EXPECT_EQ(refused.exit, 2) << refused.output;
    EXPECT_NE(refused.errors.find("--credits holds nothing that the font can draw\n"), std::string::npos)
        << refused.errors;
    EXPECT_FALSE(fs::exists(dir + "/no"));
}

// Each track that cannot make a video ends the run with exit code 1 and a message naming it,
// before a frame, a sound file or a partial video is made.
TEST_F(MusicTest, TracksThatCannotBeUsedAreRefusedBeforeAnythingIsMade)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    fs::create_directories(dir + "/folder.mp3");
    const std::string text = dir + "/notes.mp3";
    WriteBytes(text, std::vector<std::uint8_t>{'n', 'o', 't', ' ', 's', 'o', 'u', 'n', 'd', '\n'});
    fs::copy_file(SourceDir() / "media/tile.png", dir + "/picture.flac");
    const std::string locked = MakeTrack("locked.flac", "sine=r=48000:d=0.2", {});
    fs::permissions(locked, fs::perms::none);
    std::FILE* probe = std::fopen(locked.c_str(), "rb");
    const bool lockHolds = !probe;
    if (probe) std::fclose(probe);
    struct TCase {
        std::string file, message;
    };
    const std::vector<TCase> cases = {
        {dir + "/missing.flac", "cannot read the music \"" + dir + "/missing.flac\": No such file or directory"},
        {dir + "/folder.mp3", "cannot read the music \"" + dir + "/folder.mp3\": it is a folder"},
        {text, "the music \"" + text + "\" is not sound that ffmpeg can read"},
        {dir + "/picture.flac", "the music \"" + dir + "/picture.flac\" holds no audio stream"},
        {MakeTrack("blip.flac", "sine=r=48000:d=0.02", {}),
         "the music \"" + dir + "/blip.flac\" is too short: 882 frames at 44100 Hz, and the analysis needs 1024"},
        {locked, "cannot read the music \"" + locked + "\": Permission denied"},
    };
    fs::create_directories(dir + "/tmp");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.file == locked && !lockHolds) continue;  // as root, nothing is locked
        auto run = Capture({"--music", c.file, "--frames", "loop", "--out", dir + "/frames", "--video",
                            dir + "/out.mp4"},
                           {"TMPDIR=" + dir + "/tmp"});
        EXPECT_EQ(run.exit, 1) << run.output;
        EXPECT_NE(run.errors.find("vornitrax-capture: " + c.message), std::string::npos) << run.errors;
        EXPECT_FALSE(fs::exists(dir + "/frames"));
        EXPECT_FALSE(fs::exists(dir + "/out.mp4"));
        EXPECT_FALSE(fs::exists(dir + "/out.mp4.partial"));
        EXPECT_TRUE(fs::is_empty(dir + "/tmp"));
    }
}

}  // namespace
