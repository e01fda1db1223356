// vornitrax-capture --music: a video of another track of each format, its length, its sound to the
// sample, the scene reacting to it, its credits, the tracks it refuses before anything is made and
// those that break on the way. The tracks are made here: WAV and FLAC through libsndfile, an OGG
// Vorbis by our own encoder, the other formats by ffmpeg (skipped without it).
#include "platform/audio/sample_loader.h"
#include "platform/audio/track_decoder.h"
#include "platform/graphics/image.h"
#include "support/capture_run.h"
#include "support/child_process.h"
#include "support/folders.h"
#include "support/ogg_encoder.h"
#include "support/track_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>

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

    // A track written by libsndfile, or encoded by ffmpeg; empty when ffmpeg is not there to.
    std::string WriteTrack(const std::string& name, const TTrackSpec& spec, const TSignal& signal)
    {
        const std::string file = dir + "/" + name;
        const std::string why = vxtest::WriteTrack(file, spec, signal);
        if (why == NO_ENCODER) return {};
        EXPECT_EQ(why, "");
        return file;
    }

    // The track decoder's decode of a track, as 16-bit little-endian stereo frames at 44100 Hz.
    static std::vector<std::uint8_t> Decode(const std::string& track)
    {
        std::string error;
        const auto decoder = TTrackDecoder::Open(track, error);
        EXPECT_TRUE(decoder) << error;
        std::vector<std::uint8_t> bytes;
        std::vector<std::int16_t> block(2 * 4096);
        for (long long got; decoder && (got = decoder->Read(block.data(), 4096)) > 0;) {
            for (long long i = 0; i < 2 * got; ++i) {
                bytes.push_back(std::uint8_t(block[std::size_t(i)]));
                bytes.push_back(std::uint8_t(std::uint16_t(block[std::size_t(i)]) >> 8));
            }
        }
        return bytes;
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

// A track of each format, rate and channel count: with --frames loop the video lasts the track
// once, its frames and sound alike, and the sound is the track decoder's decode to the sample (for
// an M4A, which ffmpeg decodes, ffmpeg's); the credits name the track from its tags, whatever
// letters they hold, or from its file.
TEST_F(MusicTest, FramesLoopLastsTheTrackOnceWithItsDecodedSound)
{
    struct TCase {
        std::string name;
        TTrackSpec spec;
        std::string credits;
        bool video;  // one MP4 shows it, as encoding is the slow part
    };
    const std::vector<TCase> cases = {
        {"tone.flac", {TTrackFormat::FLAC, 48000, 1, 0.73, "Bj\xC3\xB6rk", "J\xC3\xB3ga"},
         "Bj\xC3\xB6rk - J\xC3\xB3ga", true},
        {"tone.wav", {TTrackFormat::WAV, 44100, 6, 0.73}, "tone", false},
        {"tone.opus", {TTrackFormat::OPUS, 48000, 1, 0.73, "", "Second Light"}, "Second Light", false},
        {"tone.mp3", {TTrackFormat::MP3, 44100, 2, 0.73, "Ann Example"}, "Ann Example", false},
        {"tone.ogg", {TTrackFormat::OGG, 22050, 2, 0.73}, "tone", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string track = WriteTrack(c.name, c.spec, Sines({440.0, 660.0, 0, 0, 550.0, 0}, 0.5));
        if (track.empty()) continue;  // no ffmpeg to encode it
        const std::vector<std::uint8_t> decoded = Decode(track);
        ASSERT_GT(decoded.size(), 30000u * 4);
        const long long frames = FramesOf(decoded.size() / 4);
        const std::string out = dir + "/" + c.name + "-frames", video = dir + "/" + c.name + ".mp4";

        std::vector<std::string> args = {"--music", track, "--frames", "loop", "--out", out};
        const bool makeVideo = c.video && HaveFfmpeg();
        if (makeVideo) args.insert(args.end(), {"--video", video});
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
        if (!makeVideo) continue;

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

// What the track decoder does not read, ffmpeg decodes, its output read through a pipe as it
// comes: the sound is ffmpeg's decode to the sample, --frames loop counts it through once, and a
// seek and a loop past its end start ffmpeg again.
TEST_F(MusicTest, AnM4AGoesThroughFfmpegAndLoops)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string track = MakeTrack("tone.m4a", "sine=f=440:r=48000:d=0.61", {"-ac", "1", "-c:a", "aac",
                                                                                  "-metadata", "title=Third Light"});
    const std::vector<std::uint8_t> decoded = FfmpegDecode(track);
    ASSERT_GT(decoded.size(), 25000u * 4);
    auto once = Capture({"--music", track, "--frames", "loop", "--out", dir + "/once"});
    ASSERT_EQ(once.exit, 0) << once.output;
    EXPECT_NE(once.errors.find("the credits name the music \"Third Light\""), std::string::npos) << once.errors;
    EXPECT_EQ(FilesIn(dir + "/once"), FramesOf(decoded.size() / 4) + 1);
    EXPECT_TRUE(WavData(dir + "/once/audio.wav") == decoded);

    constexpr long long START = 40, MORE = 6;
    auto later = Capture({"--music", track, "--start-frame", std::to_string(START), "--frames", std::to_string(MORE),
                          "--out", dir + "/later"});
    ASSERT_EQ(later.exit, 0) << later.output;
    std::vector<std::uint8_t> looped = decoded;
    looped.insert(looped.end(), decoded.begin(), decoded.end());
    const auto from = looped.begin() + Position(START) * 4;
    EXPECT_TRUE(WavData(dir + "/later/audio.wav") ==
                std::vector<std::uint8_t>(from, from + (Position(START + MORE) - Position(START)) * 4));
}

// An OGG Vorbis at 44100 Hz stereo, without ffmpeg, sounds as the demo's own loader decodes it,
// sample for sample: --frames loop gives the track once and --frames N loops it; with no tags the
// credits name the file.
TEST_F(MusicTest, AnOggVorbisAt44100SoundsAsTheDemosLoaderDecodesItAndLoopsWhenAskedForMore)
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
    const TTrackSpec spec = {TTrackFormat::FLAC, 48000, 1, 0.8};
    const std::string toned = WriteTrack("toned.flac", spec, [](int, double t) {
        return t < 0.4 ? 0.0 : 0.8 * std::sin(2 * std::numbers::pi * 330 * t);
    });
    const std::string silent = WriteTrack("silent.flac", spec, [](int, double) { return 0.0; });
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
    const TDifference d = Difference(FrameFile(dir + "/own", 30), FrameFile(dir + "/given", 30));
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
// before a frame, a sound file or a partial video is made; with ffmpeg on PATH and without it.
TEST_F(MusicTest, TracksThatCannotBeUsedAreRefusedBeforeAnythingIsMade)
{
    fs::create_directories(dir + "/folder.mp3");
    const std::vector<std::uint8_t> notSound = {'n', 'o', 't', ' ', 's', 'o', 'u', 'n', 'd', '\n'};
    WriteBytes(dir + "/notes.mp3", notSound);
    WriteBytes(dir + "/notes.m4a", notSound);
    fs::copy_file(SourceDir() / "media/tile.png", dir + "/picture.flac");
    WriteBytes(dir + "/empty.ogg", {});
    const std::string blip = WriteTrack("blip.flac", {TTrackFormat::FLAC, 48000, 1, 0.02}, Sine(440));
    const std::string locked = WriteTrack("locked.flac", {TTrackFormat::FLAC, 48000, 1, 0.2}, Sine(440));
    fs::permissions(locked, fs::perms::none);
    std::FILE* probe = std::fopen(locked.c_str(), "rb");
    const bool lockHolds = !probe;
    if (probe) std::fclose(probe);
    const auto unknown = [&](const std::string& name) {
        return "cannot play \"" + dir + "/" + name + "\": not an audio file of a known format";
    };
    struct TCase {
        std::string file, withFfmpeg, withoutFfmpeg;
    };
    const std::vector<TCase> cases = {
        {dir + "/missing.flac", "cannot read the music \"" + dir + "/missing.flac\": No such file or directory", ""},
        {dir + "/folder.mp3", "cannot read the music \"" + dir + "/folder.mp3\": it is a folder", ""},
        {dir + "/empty.ogg", "the music \"" + dir + "/empty.ogg\" is an empty file\n", ""},
        {dir + "/notes.mp3", unknown("notes.mp3") + "\n", ""},
        {dir + "/notes.m4a", "the music \"" + dir + "/notes.m4a\" is not sound that ffmpeg can read",
         unknown("notes.m4a") + "; ffmpeg, which decodes other formats, is not on PATH"},
        {dir + "/picture.flac", "the music \"" + dir + "/picture.flac\" holds no audio stream", unknown("picture.flac")},
        {blip, "the music \"" + blip + "\" is too short: 882 frames at 44100 Hz, and the analysis needs 1024", ""},
        {locked, "cannot read the music \"" + locked + "\": Permission denied", ""},
    };
    fs::create_directories(dir + "/tmp");
    fs::create_directories(dir + "/emptybin");
    for (const bool ffmpeg : {true, false}) {
        if (ffmpeg && !HaveFfmpeg()) continue;
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.file + (ffmpeg ? " with ffmpeg" : " without ffmpeg"));
            if (c.file == locked && !lockHolds) continue;  // as root, nothing is locked
            std::vector<std::string> args = {"--music", c.file, "--frames", "loop", "--out", dir + "/frames"};
            std::vector<std::string> env = {"TMPDIR=" + dir + "/tmp"};
            if (ffmpeg) {
                args.insert(args.end(), {"--video", dir + "/out.mp4"});
            } else {
                env.push_back("PATH=" + dir + "/emptybin");
            }
            auto run = Capture(args, env);
            EXPECT_EQ(run.exit, 1) << run.output;
            const std::string& message = ffmpeg || c.withoutFfmpeg.empty() ? c.withFfmpeg : c.withoutFfmpeg;
            EXPECT_NE(run.errors.find("vornitrax-capture: " + message), std::string::npos) << run.errors;
            EXPECT_FALSE(fs::exists(dir + "/frames"));
            EXPECT_FALSE(fs::exists(dir + "/out.mp4"));
            EXPECT_FALSE(fs::exists(dir + "/out.mp4.partial"));
            EXPECT_TRUE(fs::is_empty(dir + "/tmp"));
        }
    }
}

// A track that breaks part-way (cut, or with garbage in the middle) ends the capture where it
// breaks, with exit code 1 and a message naming it, and leaves no video behind. A FLAC cut where
// a frame begins reads to its cut without an error, and ends short of the length that it states.
TEST_F(MusicTest, ATrackThatBreaksOnTheWayEndsTheCaptureWithAMessage)
{
    const TSignal tones = Sines({440.0, 660.0});
    enum class TDamage { CUT, CUT_AT_A_FRAME, GARBLED };
    struct TCase {
        std::string name;
        TTrackFormat format;
        TDamage damage;
        std::string message;
    };
    const std::vector<TCase> cases = {
        {"cut.flac", TTrackFormat::FLAC, TDamage::CUT, ": broken at a read: "},
        {"garbled.flac", TTrackFormat::FLAC, TDamage::GARBLED, ": broken at a read: "},
        {"garbled.mp3", TTrackFormat::MP3, TDamage::GARBLED, ": broken at a read: "},
        {"cut-at-a-frame.flac", TTrackFormat::FLAC, TDamage::CUT_AT_A_FRAME, " ends after "},
    };
    fs::create_directories(dir + "/tmp");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string track = WriteTrack(c.name, {c.format, 44100, 2, 4.0}, tones);
        if (track.empty()) continue;  // no ffmpeg to encode it
        std::vector<std::uint8_t> bytes = ReadBytes(track);
        if (c.damage == TDamage::CUT) {
            bytes.resize(bytes.size() / 2);
        } else if (c.damage == TDamage::CUT_AT_A_FRAME) {
            // A FLAC frame of a fixed block size starts with these two bytes.
            const std::uint8_t sync[] = {0xff, 0xf8};
            const auto frame = std::search(bytes.begin() + std::ptrdiff_t(bytes.size() / 2), bytes.end(), sync, sync + 2);
            ASSERT_NE(frame, bytes.end());
            bytes.erase(frame, bytes.end());
        } else {
            for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 4000; ++i) bytes[i] = std::uint8_t(i * 7919 >> 3);
        }
        WriteBytes(track, bytes);
        const std::string out = dir + "/" + c.name + "-frames";
        std::vector<std::string> args = {"--music", track, "--frames", "loop", "--out", out};
        if (HaveFfmpeg()) args.insert(args.end(), {"--video", dir + "/out.mp4"});
        auto run = Capture(args, {"TMPDIR=" + dir + "/tmp"});
        EXPECT_EQ(run.exit, 1) << run.output;
        EXPECT_NE(run.errors.find("\"" + track + "\"" + c.message), std::string::npos) << run.errors;
        if (c.damage == TDamage::CUT_AT_A_FRAME) {
            EXPECT_NE(run.errors.find(", though it says it lasts 4.00 s: the file is cut short\n"), std::string::npos)
                << run.errors;
        }
        // Some frames were made before it broke: it was not refused from the start.
        EXPECT_TRUE(fs::exists(FrameFile(out, 10))) << run.errors;
        EXPECT_FALSE(fs::exists(dir + "/out.mp4"));
        EXPECT_FALSE(fs::exists(dir + "/out.mp4.partial"));
        EXPECT_TRUE(fs::is_empty(dir + "/tmp"));
    }
}

// A cut MP3 gives a video of what it holds: the length in its tag is the whole file's, but the
// decoder counts its frames.
TEST_F(MusicTest, ACutMp3GivesAVideoOfWhatItHolds)
{
    const std::string track = WriteTrack("cut.mp3", {TTrackFormat::MP3, 44100, 2, 4.0}, Sines({440.0, 660.0}));
    if (track.empty()) GTEST_SKIP() << NO_ENCODER;
    std::vector<std::uint8_t> bytes = ReadBytes(track);
    bytes.resize(bytes.size() / 2);
    WriteBytes(track, bytes);
    const std::vector<std::uint8_t> decoded = Decode(track);
    ASSERT_NEAR(double(decoded.size() / 4) / RATE, 2.0, 0.06);

    auto run = Capture({"--music", track, "--frames", "loop", "--out", dir + "/frames"});
    ASSERT_EQ(run.exit, 0) << run.output;
    const long long frames = FramesOf(decoded.size() / 4);
    EXPECT_NE(run.errors.find("\"" + track + "\" lasts 0:0"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(": " + std::to_string(frames) + " frames\n"), std::string::npos) << run.errors;
    EXPECT_EQ(FilesIn(dir + "/frames"), frames + 1);
    EXPECT_TRUE(WavData(dir + "/frames/audio.wav") == decoded);
}

}  // namespace
