// The real program under Xvfb against real sound servers of the test's own (support/sound_server.h),
// whose null sink's monitor is recorded. The demo plays through either, finds a bare PipeWire by
// itself, and when the server is killed under it goes on in time and plays again once the server
// is back.
#include "support/child_process.h"
#include "support/folders.h"
#include "support/sound_server_test.h"
// After the session: it brings in Xlib.
#include "support/logo_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vxtest;

constexpr int MUSIC_HERTZ = 44100;

// The RMS of the loudest tenth of a second, full scale 1: the music's is about 0.1.
double LoudestRms(const std::vector<std::int16_t>& samples)
{
    constexpr std::size_t CHUNK = 2 * MUSIC_HERTZ / 10;
    double loudest = 0;
    for (std::size_t start = 0; start + CHUNK <= samples.size(); start += CHUNK) {
        double sum = 0;
        for (std::size_t i = start; i < start + CHUNK; ++i) sum += double(samples[i]) * samples[i];
        loudest = std::max(loudest, std::sqrt(sum / CHUNK) / 32768.0);
    }
    return loudest;
}

constexpr double HEARD = 0.02;

class SoundPlayTest : public SoundServerTest {
protected:
    // The demo playing: its window is up and the music has started.
    void StartDemo()
    {
        std::vector<std::string> env = Env();
        env.push_back("VX_TRACE_PLAY_POSITION=1");
        demo = Start({DemoProgram()}, env, SourceDir().string());
        ASSERT_TRUE(demo->Started());
        // xdotool may give up while other windows come and go.
        for (const auto end = TClock::now() + 20s; window.empty() && TClock::now() < end;) {
            window = FindWindow();
        }
        ASSERT_FALSE(window.empty()) << "no window; output:\n" << demo->output;
        // Given time on a busy machine, the mixer has taken the music in, if it plays at all.
        for (const auto end = TClock::now() + 10s; Position().value_or(0) == 0 && TClock::now() < end;) {}
    }

    // The play position that the demo printed last, after reading its output for a moment;
    // nothing once it has ended. Only whole lines count: stderr's may come between the pieces of
    // one on stdout.
    std::optional<int> Position()
    {
        if (demo->Exit(200ms)) return std::nullopt;
        const std::string key = "play position ";
        std::istringstream lines(demo->output.substr(0, demo->output.rfind('\n') + 1));
        int last = 0;
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with(key)) continue;
            const std::string digits = line.substr(key.size());
            if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
                last = std::stoi(digits);
            }
        }
        return last;
    }

    static int Count(const std::string& text, const std::string& part)
    {
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    std::unique_ptr<TChild> demo;
    std::string window;
};

using SoundReachesTheSink = SoundPlayTest;

TEST_P(SoundReachesTheSink, WhileTheDemoPlays)
{
    ASSERT_NO_FATAL_FAILURE(StartDemo());
    EXPECT_GT(LoudestRms(sound->Record(1500ms)), HEARD) << demo->output << sound->Log();
    EndWithEscape(window, *demo);
}

// PipeWire without its PulseAudio and ALSA plug-ins is found with the driver left to the demo.
const TServerCase kPlayCases[] = {
    {"pulseaudio", TServer::PULSEAUDIO, ""},
    {"pipewire", TServer::PIPEWIRE, "pipewire"},
    {"bare_pipewire_driver_unset", TServer::PIPEWIRE, ""},
};

INSTANTIATE_TEST_SUITE_P(Servers, SoundReachesTheSink, ::testing::ValuesIn(kPlayCases),
                         [](const auto& info) { return std::string(info.param.name); });

using ServerKilled = SoundPlayTest;

// Killed by its process id, the server takes the device with it. The music goes on in time (the
// position grows as fast as the clock, the logo keeps moving), one line says so, and once the
// server is back the music plays on from where it has got to, with one line that says so.
TEST_P(ServerKilled, MusicGoesOnInTimeAndComesBackWithTheServer)
{
    ASSERT_NO_FATAL_FAILURE(StartDemo());
    ASSERT_GT(LoudestRms(sound->Record(1000ms)), HEARD) << demo->output << sound->Log();

    sound->Kill();
    const auto killed = TClock::now();
    EXPECT_TRUE(demo->WaitFor("sound device is lost", 5s)) << demo->output;
    std::this_thread::sleep_until(killed + 1s);
    const auto before = TClock::now();
    const std::optional<int> first = Position();
    std::vector<bool> logo = LogoPixels(connection, window);
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(500ms);
        const std::vector<bool> next = LogoPixels(connection, window);
        EXPECT_GT(ChangedPixels(logo, next), 200) << "the logo stood still at look " << i + 1;
        logo = next;
    }
    const std::optional<int> second = Position();
    const auto after = TClock::now();
    const double seconds = std::chrono::duration<double>(after - before).count();
    ASSERT_TRUE(first && second) << "the demo ended; output:\n" << demo->output;
    // Generous for a loaded machine, but far from standing still or starting over.
    EXPECT_GT(*second - *first, 0.6 * seconds * MUSIC_HERTZ) << *first << " then " << *second;
    EXPECT_LT(*second - *first, 1.5 * seconds * MUSIC_HERTZ) << *first << " then " << *second;

    ASSERT_TRUE(sound->Start()) << sound->Log();
    const double away = std::chrono::duration<double>(TClock::now() - after).count();
    EXPECT_GT(LoudestRms(sound->Record(3000ms)), HEARD) << demo->output << sound->Log();
    EXPECT_TRUE(demo->WaitFor("sound device is back", 3s)) << demo->output;
    // Back from at least where the clock had got to once the server was up again. (A new stream
    // on PulseAudio's null sink may wait a second or two for its first request, so the rate is not
    // measured past that.)
    const std::optional<int> third = Position();
    ASSERT_TRUE(third) << "the demo ended; output:\n" << demo->output;
    EXPECT_GT(*third - *second, 0.6 * away * MUSIC_HERTZ) << *second << " then " << *third;
    EXPECT_EQ(Count(demo->errors, "sound device is lost"), 1) << demo->errors;
    EXPECT_EQ(Count(demo->errors, "sound device is back"), 1) << demo->errors;
    EndWithEscape(window, *demo);
}

// Escape still ends the demo at once while it waits for a server that is not back.
TEST_P(ServerKilled, EscapeEndsTheDemoWhileTheServerIsAway)
{
    ASSERT_NO_FATAL_FAILURE(StartDemo());
    sound->Kill();
    std::this_thread::sleep_for(2500ms);
    EndWithEscape(window, *demo);
}

const TServerCase kLossCases[] = {
    {"pulseaudio", TServer::PULSEAUDIO, ""},
    {"pipewire", TServer::PIPEWIRE, "pipewire"},
};

INSTANTIATE_TEST_SUITE_P(Servers, ServerKilled, ::testing::ValuesIn(kLossCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
