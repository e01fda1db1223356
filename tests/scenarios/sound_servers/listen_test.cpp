// Listening, with the real program under Xvfb against real sound servers of the test's own
// (support/sound_server.h): a track played into the default output lifts the logo and its
// silence lets it rest, while the demo plays nothing itself; listening survives the server's
// restart and a source's removal; the sources are listed and an unknown one is refused.
#include "support/child_process.h"
#include "support/folders.h"
#include "support/sound_server_test.h"
#include "support/track_files.h"
// After the session: it brings in Xlib.
#include "support/logo_pixels.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vxtest;

// A logo lifted by the tone differs from the one at rest in some 18000 pixels; in silence two
// looks differ in none.
constexpr int LIFTED = 2000;
constexpr int STILL = 50;

// A WAV of a loud 450 Hz tone (a band of the logo's), then of silence.
std::string ToneThenSilence(const std::string& dir, double toneSeconds, double silenceSeconds, int hertz = 44100,
                            int channels = 2)
{
    const std::string path = dir + "/tone-" + std::to_string(hertz) + "-" + std::to_string(channels) + "-" +
                             std::to_string(toneSeconds) + ".wav";
    const TSignal tone = Sine(450.0, 0.6);
    const std::string failed =
        WriteTrack(path, {TTrackFormat::WAV, hertz, channels, toneSeconds + silenceSeconds},
                   [&](int channel, double seconds) { return seconds < toneSeconds ? tone(channel, seconds) : 0.0; });
    EXPECT_EQ(failed, "");
    return path;
}

class ListenTest : public SoundServerTest {
protected:
    void SetUp() override
    {
        SoundServerTest::SetUp();
        dir = ScratchDir("listen");
    }

    // The demo listening, its window up and the logo at rest in the sink's silence.
    void StartListening(std::vector<std::string> args = {})
    {
        args.insert(args.begin(), {DemoProgram(), "--listen"});
        demo = Start(args, Env(), SourceDir().string());
        ASSERT_TRUE(demo->Started());
        for (const auto end = TClock::now() + 20s; window.empty() && TClock::now() < end;) window = FindWindow();
        ASSERT_FALSE(window.empty()) << "no window; output:\n" << demo->output;
        std::this_thread::sleep_for(500ms);
        rest = LogoPixels(connection, window);
        ASSERT_FALSE(rest.empty());
    }

    // The most the logo has differed from the one at rest within the span.
    int MostChanged(std::chrono::milliseconds span)
    {
        int most = 0;
        for (const auto end = TClock::now() + span; TClock::now() < end && most < LIFTED;) {
            most = std::max(most, ChangedPixels(rest, LogoPixels(connection, window)));
            std::this_thread::sleep_for(20ms);
        }
        return most;
    }

    // True once two looks a tenth of a second apart are alike within the span: the logo at rest
    // and the colours standing, as only silence leaves them (the loudness drives the colour cycle,
    // so a logo that stood lifted on a stale sound would still change colour).
    bool ComesToRest(std::chrono::milliseconds span)
    {
        std::vector<bool> look = LogoPixels(connection, window);
        for (const auto end = TClock::now() + span; TClock::now() < end;) {
            std::this_thread::sleep_for(100ms);
            std::vector<bool> next = LogoPixels(connection, window);
            if (!next.empty() && ChangedPixels(look, next) < STILL) return true;
            look = std::move(next);
        }
        return false;
    }

    // Plays the file into the sink (empty: the default output); the logo lifts within the span.
    void ExpectToneLifts(std::chrono::milliseconds span, const std::string& file, const std::string& sink)
    {
        const std::unique_ptr<TChild> player = sound->Play(file, sink);
        EXPECT_GE(MostChanged(span), LIFTED) << "the tone did not lift the logo; output:\n"
                                             << demo->output << sound->Log();
        player->ExitOrKill(10s);
    }

    std::unique_ptr<TChild> demo;
    std::string window;
    std::string dir;
    std::vector<bool> rest;
};

using Listening = ListenTest;

TEST_P(Listening, ToneLiftsTheLogoSilenceLetsItRestAndTheDemoPlaysNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartListening());
    const std::string track = ToneThenSilence(dir, 3.0, 1.5);
    const std::unique_ptr<TChild> player = sound->Play(track);
    EXPECT_GE(MostChanged(5s), LIFTED) << "the tone did not lift the logo; output:\n" << demo->output << sound->Log();

    // While the tone plays, the server has the demo's capture stream and no playback stream of it.
    const std::string streams = sound->Streams();
    EXPECT_NE(streams.find("capture vornitrax"), std::string::npos) << streams;
    EXPECT_EQ(streams.find("playback vornitrax"), std::string::npos) << streams;

    // The track ends (a player that a loaded machine holds up is ended), and silence follows.
    player->ExitOrKill(10s);
    EXPECT_TRUE(ComesToRest(2s)) << "the logo did not come to rest; output:\n" << demo->output;
    EndWithEscape(window, *demo);
}

// Killed by its process id, the server takes the source with it: the picture goes on with the
// logo at rest, one line says so, and within 3 s of the server's return the logo hears again.
TEST_P(Listening, ComesBackWithTheServer)
{
    ASSERT_NO_FATAL_FAILURE(StartListening());
    const std::string track = ToneThenSilence(dir, 6.0, 0.0);
    {
        const std::unique_ptr<TChild> player = sound->Play(track);
        ASSERT_GE(MostChanged(5s), LIFTED) << demo->output << sound->Log();
        sound->Kill();
    }
    EXPECT_TRUE(demo->WaitFor("sound server is gone", 5s)) << demo->output;
    EXPECT_TRUE(ComesToRest(2s)) << "the logo did not come to rest; output:\n" << demo->output;

    ASSERT_TRUE(sound->Start()) << sound->Log();
    const auto back = TClock::now();
    const std::unique_ptr<TChild> player = sound->Play(track);
    EXPECT_GE(MostChanged(3s), LIFTED) << "not heard again within 3 s; output:\n" << demo->output << sound->Log();
    EXPECT_LE(TClock::now() - back, 3s);
    EXPECT_TRUE(demo->WaitFor("sound server is back", 1s)) << demo->output;
    EndWithEscape(window, *demo);
}

// Without a server, one line says so.
TEST_P(Listening, ListsTheSourcesTheDefaultMarked)
{
    TChild list({DemoProgram(), "--list-sources"}, Environment(Env(), {"DISPLAY", "WAYLAND_DISPLAY"}),
                SourceDir().string());
    ASSERT_EQ(list.Exit(20s), 0) << list.output;
    const std::size_t line = list.output.find("vxnull.monitor");
    ASSERT_NE(line, std::string::npos) << list.output;
    const std::string monitorLine = list.output.substr(line, list.output.find('\n', line) - line);
    EXPECT_NE(monitorLine.find("(default)"), std::string::npos) << list.output;

    sound->Kill();
    TChild none({DemoProgram(), "--list-sources"}, Environment(Env(), {"DISPLAY", "WAYLAND_DISPLAY"}),
                SourceDir().string());
    EXPECT_EQ(none.Exit(20s), 1) << none.output;
    EXPECT_NE(none.errors.find("no sound server to listen to answers"), std::string::npos) << none.errors;
}

TEST_P(Listening, AnUnknownSourceIsNamedAndTheOnesThereAreListed)
{
    std::unique_ptr<TChild> refused =
        Start({DemoProgram(), "--listen", "vxnosuch.monitor"}, Env(), SourceDir().string());
    ASSERT_EQ(refused->Exit(20s), 1) << refused->output;
    EXPECT_NE(refused->errors.find("\"vxnosuch.monitor\""), std::string::npos) << refused->errors;
    EXPECT_NE(refused->errors.find("vxnull.monitor"), std::string::npos) << refused->errors;
    EXPECT_TRUE(WindowIdIn(X("xdotool search --name '^Vornitrax$'")).empty()) << "a window opened";
}

// A mono output (at 22050 Hz where the server lets it choose), listened to by name, is heard;
// once it is removed, the default output's monitor takes its place, with a line that says so.
TEST_P(Listening, ARemovedSourceGivesWayToTheDefaultMonitor)
{
    ASSERT_TRUE(sound->AddMonoSink("vxmono", 22050)) << sound->Log();
    ASSERT_NO_FATAL_FAILURE(StartListening({"vxmono.monitor"}));
    ExpectToneLifts(5s, ToneThenSilence(dir, 3.0, 0.0, 22050, 1), "vxmono");

    sound->RemoveSink("vxmono");
    EXPECT_TRUE(demo->WaitFor("\"vxmono.monitor\" is gone; listening to the default output's monitor", 5s))
        << demo->output;
    EXPECT_TRUE(ComesToRest(2s)) << "the logo did not come to rest; output:\n" << demo->output;
    ExpectToneLifts(5s, ToneThenSilence(dir, 3.0, 0.0), "");
    EndWithEscape(window, *demo);
}

// PipeWire's own client, and its PulseAudio server through libpulse, where "@DEFAULT_MONITOR@"
// would be the microphone.
const TServerCase kCases[] = {
    {"pulseaudio", TServer::PULSEAUDIO, ""},
    {"pipewire", TServer::PIPEWIRE, ""},
    {"pipewire_pulse", TServer::PIPEWIRE_PULSE, "pulseaudio"},
};

INSTANTIATE_TEST_SUITE_P(Servers, Listening, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
