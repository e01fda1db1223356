// The real program under Xvfb against real sound servers of the test's own: a PulseAudio, and a
// PipeWire with WirePlumber, each with a null sink whose monitor is recorded, on a D-Bus of their
// own and in a runtime folder of the test's own, so that no user's server, display or speaker is
// ever touched. The demo plays through either, finds a bare PipeWire by itself, and when the
// server is killed under it goes on in time and plays again once the server is back.
#include "support/child_process.h"
#include "support/folders.h"
#include "support/xvfb_session.h"
// After the session: it brings in Xlib.
#include <X11/Xutil.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

namespace {

using namespace vxtest;
namespace fs = std::filesystem;

constexpr int MUSIC_HERTZ = 44100;

enum class TServer { PULSEAUDIO, PIPEWIRE };

// A sound server with a null sink "vxnull" as its default output, started and killed at will,
// and the private folders and variables that its clients need to find it and nothing else.
class TSoundServer {
public:
    explicit TSoundServer(TServer k) : kind(k), runtime(ShortFolder())
    {
        for (const char* sub : {"home", "config/wireplumber/main.lua.d", "config/wireplumber/bluetooth.lua.d",
                                "state", "data", "pulse"}) {
            fs::create_directories(runtime + "/" + sub);
        }
        // No client autospawns a PulseAudio, ALSA knows no device, and WirePlumber opens no sound
        // card, camera or Bluetooth device: the null sink is the only output there is.
        std::ofstream(runtime + "/client.conf") << "autospawn = no\n";
        std::ofstream(runtime + "/alsa.conf") << "# no cards and no plug-ins\n";
        std::ofstream(runtime + "/config/wireplumber/main.lua.d/51-no-devices.lua")
            << "alsa_monitor.enabled = false\n"
               "v4l2_monitor.enabled = false\n"
               "libcamera_monitor.enabled = false\n";
        std::ofstream(runtime + "/config/wireplumber/bluetooth.lua.d/51-no-devices.lua")
            << "bluez_monitor.enabled = false\n";
        env = {"XDG_RUNTIME_DIR=" + runtime,
               "PIPEWIRE_RUNTIME_DIR=" + runtime,
               "PIPEWIRE_REMOTE=pipewire-0",
               "PULSE_RUNTIME_PATH=" + runtime + "/pulse",
               "PULSE_STATE_PATH=" + runtime + "/pulse",
               "PULSE_SERVER=unix:" + runtime + "/pulse/native",
               "PULSE_CLIENTCONFIG=" + runtime + "/client.conf",
               "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus",
               "HOME=" + runtime + "/home",
               "XDG_CONFIG_HOME=" + runtime + "/config",
               "XDG_STATE_HOME=" + runtime + "/state",
               "XDG_DATA_HOME=" + runtime + "/data",
               "ALSA_CONFIG_PATH=" + runtime + "/alsa.conf",
               "JACK_NO_START_SERVER=1"};
    }

    // The tools the server and the test need, by name; empty when all are on PATH.
    static std::string Missing(TServer kind)
    {
        const std::vector<std::string> pulse{"pulseaudio", "pactl", "parec"};
        const std::vector<std::string> pipewire{"pipewire", "wireplumber", "pw-cli", "pw-metadata",
                                                "pw-record"};
        if (!OnPath("dbus-daemon")) return "dbus-daemon";
        for (const std::string& tool : kind == TServer::PULSEAUDIO ? pulse : pipewire) {
            if (!OnPath(tool)) return tool;
        }
        return {};
    }

    ~TSoundServer()
    {
        session.reset();
        server.reset();
        bus.reset();
        std::error_code ec;
        fs::remove_all(runtime, ec);
    }

    const std::vector<std::string>& Env() const { return env; }

    // True once the server answers and its null sink is the default output.
    bool Start()
    {
        if (!bus) {
            bus = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                         "--address=unix:path=" + runtime + "/bus"});
            if (!Until([&] { return fs::exists(runtime + "/bus"); })) return false;
        }
        if (kind == TServer::PULSEAUDIO) {
            server =
                Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                       "--log-target=stderr", "-L",
                       "module-native-protocol-unix auth-anonymous=1 socket=" + runtime + "/pulse/native",
                       "-L", "module-null-sink sink_name=vxnull rate=44100"});
            return Until([&] { return Run("pactl get-default-sink").find("vxnull") != std::string::npos; });
        }
        server = Spawn({"pipewire"});
        // A killed server leaves its socket behind: only an answer tells that this one is up.
        if (!Until([&] { return Run("pw-cli info 0").find("id: 0") != std::string::npos; })) return false;
        session = Spawn({"wireplumber"});
        Run("pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=vxnull "
            "node.description=vxnull media.class=Audio/Sink object.linger=true audio.position=[FL FR] }'");
        return Until(
            [&] { return Run("pw-metadata 0 default.audio.sink").find("vxnull") != std::string::npos; });
    }

    // Kills the server by its process id, WirePlumber with PipeWire; the bus stays.
    void Kill()
    {
        server.reset();
        session.reset();
    }

    // What the sink played in the next span of time, as interleaved 16-bit stereo at 44100 Hz.
    std::vector<std::int16_t> Record(std::chrono::milliseconds span)
    {
        const std::string file = runtime + "/recorded.raw";
        const std::string seconds = std::to_string(span.count() / 1000.0);
        Run("timeout " + seconds + " " +
            (kind == TServer::PULSEAUDIO
                 ? "parec -d vxnull.monitor --raw --format=s16le --rate=44100 --channels=2"
                 : "pw-record --target vxnull -P '{ stream.capture.sink=true }' --rate 44100 --channels 2 "
                   "--format s16 -") +
            " > " + file);
        const std::vector<std::uint8_t> bytes = ReadBytes(file);
        std::vector<std::int16_t> samples(bytes.size() / 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        }
        return samples;
    }

    // The servers' output so far, for failure messages.
    std::string Log() const
    {
        const std::vector<std::uint8_t> bytes = ReadBytes(runtime + "/servers.log");
        return "servers:\n" + std::string(bytes.begin(), bytes.end());
    }

private:
    // The sockets live here, and a socket's path has at most 107 bytes: PulseAudio cuts a longer
    // one short, and then cannot clear the socket that a killed server left behind. A build
    // folder deep in a checkout is too long, so the folder is a fresh one in the temporary folder.
    static std::string ShortFolder()
    {
        std::string base = fs::temp_directory_path().string();
        if (base.size() > 40) base = "/tmp";
        std::string name = base + "/vx-sound-XXXXXX";
        if (!mkdtemp(name.data())) throw std::runtime_error("cannot make a folder in " + base);
        return name;
    }

    // The server's output goes to a file, which it cannot fill as it could an unread pipe; exec
    // keeps the process id, by which it is killed.
    std::unique_ptr<TChild> Spawn(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"sh", "-c", "exec \"$0\" \"$@\" >> servers.log 2>&1"});
        return std::make_unique<TChild>(args, Environment(env, {"DISPLAY", "WAYLAND_DISPLAY"}), runtime);
    }

    std::string Run(const std::string& command)
    {
        std::string line = "env -u DISPLAY -u WAYLAND_DISPLAY";
        for (const std::string& e : env) line += " '" + e + "'";
        return RunCommand(line + " timeout 10 " + command);
    }

    template <class TReady>
    static bool Until(TReady ready)
    {
        const auto end = TClock::now() + 10s;
        while (!ready()) {
            if (TClock::now() > end) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    const TServer kind;
    const std::string runtime;
    std::vector<std::string> env;
    std::unique_ptr<TChild> bus;
    std::unique_ptr<TChild> server;
    std::unique_ptr<TChild> session;
};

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

struct TServerCase {
    const char* name;
    TServer server;
    const char* driver;  // SDL_AUDIODRIVER, empty for SDL's and the demo's own choice
};

void PrintTo(const TServerCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoundServerTest : public XvfbTest, public ::testing::WithParamInterface<TServerCase> {
protected:
    void SetUp() override
    {
        const std::string missing = TSoundServer::Missing(GetParam().server);
        if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
        XvfbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        sound = std::make_unique<TSoundServer>(GetParam().server);
        ASSERT_TRUE(sound->Start()) << sound->Log();
    }

    // The demo playing: its window is up and the music has started.
    void StartDemo()
    {
        std::vector<std::string> env = sound->Env();
        env.push_back(std::string("SDL_AUDIODRIVER=") + GetParam().driver);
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

    // The pixels of a band of the window clear of both scrollers that are not grey: the tile logo,
    // which only the band strengths at the play position lift, over a background of greys.
    std::vector<bool> Logo()
    {
        constexpr int TOP = 180;
        constexpr int HEIGHT = 360;
        constexpr int WIDTH = 800;
        std::vector<bool> logo;
        XImage* image = XGetImage(connection, std::stoul(window), 0, TOP, WIDTH, HEIGHT, AllPlanes, ZPixmap);
        if (!image) return logo;
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
                logo.push_back(std::max({r, g, b}) - std::min({r, g, b}) > 24);
            }
        }
        XDestroyImage(image);
        return logo;
    }

    static int Changed(const std::vector<bool>& a, const std::vector<bool>& b)
    {
        if (a.size() != b.size()) return 0;
        int changed = 0;
        for (std::size_t i = 0; i < a.size(); ++i) changed += a[i] != b[i];
        return changed;
    }

    static int Count(const std::string& text, const std::string& part)
    {
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    std::unique_ptr<TSoundServer> sound;
    std::unique_ptr<TChild> demo;
    std::string window;
};

using SoundReachesTheSink = SoundServerTest;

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

using ServerKilled = SoundServerTest;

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
    std::vector<bool> logo = Logo();
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(500ms);
        const std::vector<bool> next = Logo();
        EXPECT_GT(Changed(logo, next), 200) << "the logo stood still at look " << i + 1;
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
