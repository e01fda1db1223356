// The viewer's own tracks in the live program: under Xvfb, with SDL's disk driver writing what the
// mixer plays into a file, the sound is the track decoded and resampled, and a list plays in
// order, skips a bad file and starts again; in the process, the logo follows the track.
#include "demo/demo.h"
#include "platform/audio/audio.h"
#include "platform/audio/track_decoder.h"
#include "platform/graphics/graphics.h"

#include "support/folders.h"
#include "support/track_files.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <thread>

using namespace std::chrono_literals;

namespace {

using namespace vxtest;

constexpr int HERTZ = 44100;

// The disk driver's file: 44100 Hz stereo signed 16-bit, as the mixer asks for; per channel.
struct TSound {
    std::vector<double> left, right;
};

TSound ReadDiskOutput(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    TSound sound;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        sound.left.push_back(std::int16_t(bytes[i] | bytes[i + 1] << 8) / 32768.0);
        sound.right.push_back(std::int16_t(bytes[i + 2] | bytes[i + 3] << 8) / 32768.0);
    }
    return sound;
}

std::size_t FirstSound(const std::vector<double>& v)
{
    std::size_t i = 0;
    while (i < v.size() && std::abs(v[i]) < 1e-3) ++i;
    return i;
}

class LiveMusic : public XvfbTest {
protected:
    // Runs the demo with these tracks for a while of the window's time, then ends it with Escape;
    // what it played.
    TSound Play(const std::vector<std::string>& tracks, std::chrono::milliseconds span)
    {
        const std::string out = ScratchDir("live_music_out") + "/out.raw";
        std::vector<std::string> args{DemoProgram(), "--music"};
        args.insert(args.end(), tracks.begin(), tracks.end());
        demo = Start(args, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + out}, SourceDir());
        EXPECT_TRUE(demo->Started());
        const std::string window = FindWindow();
        EXPECT_FALSE(window.empty()) << "no window; output:\n" << demo->output;
        if (window.empty()) return {};
        std::this_thread::sleep_for(span);
        EndWithEscape(window, *demo);
        return ReadDiskOutput(out);
    }

    std::unique_ptr<TChild> demo;
};

TEST_F(LiveMusic, PlaysTheTrackDecodedAndResampled)
{
    const std::string path = ScratchDir("live_music_track") + "/track.flac";
    // Rising tones, different in each channel, at another rate than the mixer's.
    const TSignal chirps = [](int c, double t) {
        return 0.4 * std::sin(2 * std::numbers::pi * ((c ? 660 : 440) * t + 150 * t * t));
    };
    ASSERT_EQ(WriteTrack(path, {.format = TTrackFormat::FLAC, .hertz = 48000, .channels = 2, .seconds = 6.0}, chirps), "");
    std::string error;
    const auto decoder = TTrackDecoder::Open(path, error);
    ASSERT_TRUE(decoder) << error;
    TSound expected;
    std::vector<std::int16_t> block(2 * 4096);
    for (long long n; (n = decoder->Read(block.data(), 4096)) > 0;) {
        for (long long i = 0; i < n; ++i) {
            expected.left.push_back(block[std::size_t(2 * i)] / 32768.0);
            expected.right.push_back(block[std::size_t(2 * i + 1)] / 32768.0);
        }
    }

    const TSound heard = Play({path}, 2500ms);
    const std::size_t start = FirstSound(heard.left);
    // A second from a little after the start, wherever the device began.
    const std::size_t from = 4410, frames = HERTZ, lagRange = 4410;
    ASSERT_GT(heard.left.size(), start + from + frames + lagRange) << demo->output;
    for (const bool left : {true, false}) {
        const std::vector<double>& h = left ? heard.left : heard.right;
        const std::vector<double>& e = left ? expected.left : expected.right;
        const std::vector<double> played(h.begin() + std::ptrdiff_t(start + from - lagRange),
                                         h.begin() + std::ptrdiff_t(start + from + frames + lagRange));
        const std::vector<double> track(e.begin() + std::ptrdiff_t(from), e.begin() + std::ptrdiff_t(from + frames));
        int lag = 0;
        EXPECT_GE(BestCorrelation(played, track, int(lagRange), &lag), 0.999) << (left ? "left" : "right");
    }
    EXPECT_EQ(demo->errors.find("cannot play"), std::string::npos) << demo->errors;
}

// The tone of each 50 ms of a sound: its frequency from the zero crossings, 0 for silence.
std::vector<int> TonesOf(const std::vector<double>& v)
{
    std::vector<int> tones;
    for (std::size_t at = 0; at + 2205 <= v.size(); at += 2205) {
        int crossings = 0;
        double peak = 0;
        for (std::size_t i = at + 1; i < at + 2205; ++i) {
            crossings += (v[i - 1] < 0) != (v[i] < 0);
            peak = std::max(peak, std::abs(v[i]));
        }
        tones.push_back(peak < 0.01 ? 0 : int(std::lround(crossings / 2.0 / 0.05 / 100.0)) * 100);
    }
    return tones;
}

// The tones in the order they come, each counted once per run of at least 200 ms.
std::vector<int> ToneRuns(const std::vector<int>& tones)
{
    std::vector<int> runs;
    for (std::size_t i = 0; i + 4 <= tones.size(); ++i) {
        const bool steady = std::all_of(tones.begin() + std::ptrdiff_t(i), tones.begin() + std::ptrdiff_t(i + 4),
                                        [&](int t) { return t == tones[i]; });
        if (steady && tones[i] != 0 && (runs.empty() || runs.back() != tones[i])) runs.push_back(tones[i]);
    }
    return runs;
}

TEST_F(LiveMusic, PlaysAListInOrderSkipsABadFileAndStartsAgain)
{
    const std::string dir = ScratchDir("live_music_list");
    const std::string a = dir + "/a.wav", b = dir + "/b.ogg", bad = dir + "/bad.mp3";
    ASSERT_EQ(WriteTrack(a, {.format = TTrackFormat::WAV, .hertz = 22050, .channels = 1, .seconds = 1.2}, Sine(400)), "");
    const std::string why = WriteTrack(b, {.format = TTrackFormat::OGG, .hertz = 44100, .channels = 2, .seconds = 1.2}, Sine(1000));
    if (why == NO_ENCODER) GTEST_SKIP() << why;
    ASSERT_EQ(why, "");
    std::ofstream(bad) << "words, not sound";

    const TSound heard = Play({a, bad, b}, 4500ms);
    const std::vector<int> runs = ToneRuns(TonesOf(heard.left));
    ASSERT_GE(runs.size(), 4u) << demo->output;
    EXPECT_EQ(std::vector<int>(runs.begin(), runs.begin() + 4), (std::vector<int>{400, 1000, 400, 1000}));
    EXPECT_NE(demo->errors.find("cannot play \"" + bad + "\""), std::string::npos) << demo->errors;
    EXPECT_EQ(demo->errors.find("cannot play \"" + a + "\""), std::string::npos) << demo->errors;
}

// The demo itself in this process, playing through the mixer into the disk driver's file: its
// logo lifts while the track's tone plays and lies flat in its silence.
TEST(LiveMusicInProcess, TheLogoLiftsInTheToneAndLiesFlatInTheSilence)
{
    const std::string dir = ScratchDir("live_music_logo");
    const std::string track = dir + "/tone_then_silence.wav";
    ASSERT_EQ(WriteTrack(track, {.format = TTrackFormat::WAV, .hertz = 44100, .channels = 2, .seconds = 3.0},
                         [](int, double t) { return t < 1.5 ? 0.5 * std::sin(2 * std::numbers::pi * 330 * t) : 0.0; }),
              "");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str(), 1);
    ASSERT_EQ(chdir(SourceDir().c_str()), 0);
    TDemo demo;
    TDemoOptions options;
    options.paceWithTimer = false;
    options.tracks = {track};
    std::string error;
    ASSERT_TRUE(demo.Startup(options, error)) << error;

    // The highest lift of any tile, as TTile::Draw takes it, at each play position.
    const auto lift = [&] {
        double highest = 0;
        for (const TTile& tile : demo.tileMap.tiles) {
            highest = std::max(highest, double(TTileMap::lfAmps[tile.listensIdx]) * tile.listensLf +
                                            double(TTileMap::rtAmps[tile.listensIdx]) * tile.listensRt);
        }
        return highest;
    };
    double inTone = 0, inSilence = -1;
    const auto end = std::chrono::steady_clock::now() + 6s;
    while (std::chrono::steady_clock::now() < end && inSilence < 0) {
        ASSERT_TRUE(demo.Iterate()) << demo.failure;
        const int position = demo.PlayPosition();
        if (position > 4410 && position < 1.5 * HERTZ - ANALYSIS_WINDOW) inTone = std::max(inTone, lift());
        if (position > 2.0 * HERTZ && position < 3 * HERTZ) inSilence = lift();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GT(inTone, 0.2);
    EXPECT_GE(inSilence, 0);
    EXPECT_LT(inSilence, 0.01 * inTone) << inTone;
    demo.musicChannel->Stop();
    ShutdownAudio();
    CloseGraphics();
}

}  // namespace
