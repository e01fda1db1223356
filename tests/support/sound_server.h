#pragma once
// A real sound server of a test's own: a PulseAudio, or a PipeWire with WirePlumber, each with a
// null sink "vxnull" as its default output whose monitor can be recorded, on a D-Bus of its own
// and in a runtime folder of its own, so that no user's server, display or speaker is ever
// touched. Killed by its process id.

#include "support/child_process.h"
#include "support/folders.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

namespace vxtest {

// PIPEWIRE_PULSE: PipeWire with its PulseAudio server too.
enum class TServer { PULSEAUDIO, PIPEWIRE, PIPEWIRE_PULSE };

// A sound server with a null sink "vxnull" as its default output, started and killed at will,
// and the private folders and variables that its clients need to find it and nothing else.
class TSoundServer {
public:
    explicit TSoundServer(TServer k) : kind(k), runtime(ShortFolder())
    {
        for (const char* sub : {"home", "config/wireplumber/main.lua.d", "config/wireplumber/bluetooth.lua.d",
                                "state", "data", "pulse"}) {
            std::filesystem::create_directories(runtime + "/" + sub);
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
        const std::vector<std::string> pulse{"pulseaudio", "pactl", "parec", "pacat"};
        const std::vector<std::string> pipewire{"pipewire", "wireplumber", "pw-cli", "pw-metadata",
                                                "pw-record", "pw-play"};
        if (!OnPath("dbus-daemon")) return "dbus-daemon";
        std::vector<std::string> tools = kind == TServer::PULSEAUDIO ? pulse : pipewire;
        if (kind == TServer::PIPEWIRE_PULSE) tools.insert(tools.end(), {"pipewire-pulse", "pactl"});
        for (const std::string& tool : tools) {
            if (!OnPath(tool)) return tool;
        }
        return {};
    }

    ~TSoundServer()
    {
        pulse.reset();
        session.reset();
        server.reset();
        bus.reset();
        std::error_code ec;
        std::filesystem::remove_all(runtime, ec);
    }

    const std::vector<std::string>& Env() const { return env; }

    // True once the server answers and its null sink is the default output.
    bool Start()
    {
        if (!bus) {
            bus = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                         "--address=unix:path=" + runtime + "/bus"});
            if (!Until([&] { return std::filesystem::exists(runtime + "/bus"); })) return false;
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
        if (!Until([&] { return Run("pw-metadata 0 default.audio.sink").find("vxnull") != std::string::npos; })) {
            return false;
        }
        if (kind != TServer::PIPEWIRE_PULSE) return true;
        pulse = Spawn({"pipewire-pulse"});
        return Until([&] { return Run("pactl get-default-sink").find("vxnull") != std::string::npos; });
    }

    // Kills the server by its process id, WirePlumber with PipeWire; the bus stays.
    void Kill()
    {
        pulse.reset();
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

    // A client tool's output, run with the server's variables, for at most ten seconds.
    std::string Run(const std::string& command)
    {
        std::string line = "env -u DISPLAY -u WAYLAND_DISPLAY";
        for (const std::string& e : env) line += " '" + e + "'";
        return RunCommand(line + " timeout 10 " + command);
    }

    // Adds a mono null sink beside the default output, at the rate where the server lets a sink
    // choose (PulseAudio); false when it cannot.
    bool AddMonoSink(const std::string& name, int hertz)
    {
        if (kind == TServer::PULSEAUDIO) {
            const std::string module = Run("pactl load-module module-null-sink sink_name=" + name +
                                           " channels=1 rate=" + std::to_string(hertz));
            if (module.empty() || module.find_first_not_of("0123456789\n") != std::string::npos) return false;
            modules[name] = module.substr(0, module.find('\n'));
            return true;
        }
        Run("pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=" + name +
            " node.description=" + name + " media.class=Audio/Sink object.linger=true audio.channels=1 "
            "audio.position=[MONO] }'");
        return Until([&] { return Run("pw-cli ls Node").find("node.name = \"" + name + "\"") != std::string::npos; });
    }

    void RemoveSink(const std::string& name)
    {
        Run(kind == TServer::PULSEAUDIO ? "pactl unload-module " + modules[name] : "pw-cli destroy " + name);
    }

    // Plays the WAV file into the sink, by default the default output, in the background: pacat
    // or pw-play.
    std::unique_ptr<TChild> Play(const std::string& file, const std::string& sink = "")
    {
        if (kind == TServer::PULSEAUDIO) {
            std::vector<std::string> args{"pacat", "--playback", "--file-format=wav", file};
            if (!sink.empty()) args.push_back("--device=" + sink);
            return Spawn(args);
        }
        std::vector<std::string> args{"pw-play", file};
        if (!sink.empty()) args.insert(args.begin() + 1, {"--target", sink});
        return Spawn(args);
    }

    // The server's streams, a line each: "playback" or "capture", then the program's name.
    std::string Streams()
    {
        // Each object of a listing, in which a value is found after its key.
        const auto objects = [](const std::string& listing, const std::string& start) {
            std::vector<std::string> found;
            for (std::size_t at = listing.find(start); at != std::string::npos;) {
                const std::size_t next = listing.find(start, at + start.size());
                found.push_back(listing.substr(at, next == std::string::npos ? std::string::npos : next - at));
                at = next;
            }
            return found;
        };
        const auto value = [](const std::string& object, const std::string& key) {
            const std::size_t at = object.find(key);
            if (at == std::string::npos) return std::string("?");
            const std::size_t from = at + key.size();
            return object.substr(from, object.find_first_of("\",\n", from) - from);
        };
        std::string streams;
        if (kind == TServer::PULSEAUDIO) {
            const std::string binary = "application.process.binary = \"";
            for (const std::string& input : objects(Run("pactl list sink-inputs"), "Sink Input #")) {
                streams += "playback " + value(input, binary) + "\n";
            }
            for (const std::string& output : objects(Run("pactl list source-outputs"), "Source Output #")) {
                streams += "capture " + value(output, binary) + "\n";
            }
            return streams;
        }
        // pw-dump's objects each start on a line of their own, two spaces in; a stream's node
        // names its client, and the client its program.
        const std::vector<std::string> dumped = objects(Run("pw-dump"), "\n  {");
        const auto program = [&](const std::string& client) {
            for (const std::string& object : dumped) {
                if (value(object, "\"id\": ") == client) return value(object, "\"application.process.binary\": \"");
            }
            return std::string("?");
        };
        for (const std::string& object : dumped) {
            const std::string media = value(object, "\"media.class\": \"");
            const char* direction = media == "Stream/Output/Audio" ? "playback"
                                    : media == "Stream/Input/Audio" ? "capture"
                                                                    : nullptr;
            if (direction) streams += std::string(direction) + " " + program(value(object, "\"client.id\": ")) + "\n";
        }
        return streams;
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
        std::string base = std::filesystem::temp_directory_path().string();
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
    std::unique_ptr<TChild> pulse;
    std::map<std::string, std::string> modules;  // PulseAudio's sinks added, by name
};

}  // namespace vxtest
