#include "platform/audio/sdl_audio_output.h"

#include "platform/audio/mixer.h"
#include "platform/audio/mixer_sound.h"
#include "platform/system/sdl_subsystem.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

using namespace std::chrono_literals;

class TSdlAudioDevice {
public:
    explicit TSdlAudioDevice(SDL_AudioDeviceID device) : id(device) {}
    // Closing joins SDL's audio thread, so the mixer is no longer called afterwards.
    ~TSdlAudioDevice() { SDL_CloseAudioDevice(id); }
    TSdlAudioDevice(const TSdlAudioDevice&) = delete;
    TSdlAudioDevice& operator=(const TSdlAudioDevice&) = delete;

    const SDL_AudioDeviceID id;
};

namespace {

constexpr int REQUESTED_HERTZ = 44100;
constexpr int REQUESTED_CHANNELS = 2;
constexpr auto FADE_OUT_LIMIT = 250ms;
constexpr auto CHECK_INTERVAL = 20ms;
// A device counts as lost, too, once this many checks in a row saw no block mixed: counting checks
// rather than time spares a process that was stopped and resumed as a whole. SDL 2.26's PipeWire
// device never tells of a lost server, it just stops asking for sound; the others report a loss
// themselves, and PulseAudio's may rightly wait over half a second between requests under load.
constexpr int PIPEWIRE_QUIET_CHECKS = 25;
constexpr int QUIET_CHECKS = 150;
constexpr auto RETRY_INTERVAL = 1s;
constexpr int HEARD_CHECKS = 10;
constexpr int DEVICE_BUFFER_FRAMES = TMixer::BLOCK_FRAMES;

// Runs on SDL's audio thread.
void SDLCALL RenderCallback(void* userdata, Uint8* stream, int len)
{
    auto& mixer = *static_cast<TMixer*>(userdata);
    const int frameBytes = static_cast<int>(sizeof(std::int16_t)) * mixer.Channels();
    const int frames = len / frameBytes;
    mixer.Render(reinterpret_cast<std::int16_t*>(stream), frames);
    std::memset(stream + frames * frameBytes, 0, static_cast<std::size_t>(len - frames * frameBytes));
}

// SDL 2.26 asks PulseAudio and ALSA before PipeWire, and ALSA finds nothing to play on where
// PipeWire runs without its ALSA plug-in. So unless the user named a driver, PipeWire, PulseAudio
// and ALSA are asked first, each kept only when it lists an output device (a PipeWire that carries
// only video beside PulseAudio lists none), and then SDL in its own order.
std::unique_ptr<TSdlSubsystem> StartAudioSubsystem()
{
    const char* named = SDL_GetHint(SDL_HINT_AUDIODRIVER);
    if (!named || !*named) {
        for (const char* driver : {"pipewire", "pulseaudio", "alsa"}) {
            // Above an SDL_AUDIODRIVER that is set but empty.
            SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
            auto audio = std::make_unique<TSdlSubsystem>(SDL_INIT_AUDIO);
            if (audio->Started() && SDL_GetNumAudioDevices(0) > 0) {
                SDL_ResetHint(SDL_HINT_AUDIODRIVER);
                return audio;
            }
        }
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    }
    return std::make_unique<TSdlSubsystem>(SDL_INIT_AUDIO);
}

void WaitForFadeOut(const TMixer& mixer, SDL_AudioDeviceID device)
{
    if (SDL_GetAudioDeviceStatus(device) != SDL_AUDIO_PLAYING) return;
    const auto deadline = std::chrono::steady_clock::now() + FADE_OUT_LIMIT;
    const auto waitFor = [&](auto done) {
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
    };
    waitFor([&] { return !mixer.Active(); });
    // Two more blocks: the faded one and a silent one have been handed to the device.
    const std::uint32_t mark = mixer.BlocksMixed();
    waitFor([&] { return mixer.BlocksMixed() - mark >= 2; });
}

}  // namespace

// Keeps the music going while the output runs. Its thread watches the playing device; once the
// device is lost, the thread consumes the mixer on a real-time clock and opens the default device
// again, in the very format of the first, as soon as one is back: at once when SDL reports an
// output added, otherwise once a second.
//
// Thread ownership: the device, the clock and the watch's counts belong to the keeper's thread
// while it runs, and to the main thread before it starts and after Stop has joined it; the
// stop request (main thread) and the output-added flag (SDL's event watch, on whichever thread
// posts the event) are atomics.
class TSdlDeviceKeeper {
public:
    using TClock = TMixerClock::TClock;

    TSdlDeviceKeeper(TMixer& m, const SDL_AudioSpec& format, std::unique_ptr<TSdlAudioDevice> opened)
        : mixer(m), driver(SDL_GetCurrentAudioDriver()), spec(format),
          quietLimit(driver == "pipewire" ? PIPEWIRE_QUIET_CHECKS : QUIET_CHECKS), device(std::move(opened)),
          blocksSeen(m.BlocksMixed()), lastPlayed(TClock::now())
    {
        thread = std::thread([this] { Run(); });
        SDL_AddEventWatch(WatchEvent, this);
    }
    ~TSdlDeviceKeeper()
    {
        Stop();
        SDL_DelEventWatch(WatchEvent, this);
    }
    TSdlDeviceKeeper(const TSdlDeviceKeeper&) = delete;
    TSdlDeviceKeeper& operator=(const TSdlDeviceKeeper&) = delete;

    void Stop()
    {
        stopping.store(true, std::memory_order_release);
        if (thread.joinable()) thread.join();
    }
    // After Stop: the device in use, or nullptr while it is lost.
    const TSdlAudioDevice* Device() const { return device.get(); }

private:
    static int SDLCALL WatchEvent(void* userdata, SDL_Event* event)
    {
        if (event->type == SDL_AUDIODEVICEADDED && event->adevice.iscapture == 0) {
            static_cast<TSdlDeviceKeeper*>(userdata)->outputAdded.store(true, std::memory_order_release);
        }
        return 1;
    }

    void Run()
    {
        while (!stopping.load(std::memory_order_acquire)) {
            std::this_thread::sleep_for(CHECK_INTERVAL);
            if (device) {
                if (Lost()) Lose();
                else if (!heard && ++checksSinceOpen >= HEARD_CHECKS && blocksSeen != blocksAtOpen) Hear();
            } else {
                clock->Advance(TClock::now());
                const bool added = outputAdded.exchange(false, std::memory_order_acq_rel);
                if (added || TClock::now() >= nextAttempt) Reopen();
            }
        }
    }

    bool Lost()
    {
        if (SDL_GetAudioDeviceStatus(device->id) == SDL_AUDIO_STOPPED) return true;
        if (Played()) return false;
        return ++quietChecks >= quietLimit;
    }

    // True, and the moment noted, when the device has consumed the mixer since the last look.
    bool Played()
    {
        const std::uint32_t blocks = mixer.BlocksMixed();
        if (blocks == blocksSeen) return false;
        blocksSeen = blocks;
        quietChecks = 0;
        lastPlayed = TClock::now();
        return true;
    }

    // A device reopened is told of once it has played for a while, so that one which fails at
    // once, as a write to a full disk does, is no news either way.
    void Hear()
    {
        heard = true;
        std::fputs("Mixer Device: a sound device is back; the music plays on\n", stderr);
    }

    void Lose()
    {
        if (heard) {
            std::fputs(
                "Mixer Device: the sound device is lost; the music goes on silently until one is back\n",
                stderr);
        }
        heard = false;
        device.reset();
        // Closed, the device no longer renders: from here this thread does, from the moment the
        // device last played, so that the position stays where the music would be.
        Played();
        clock.emplace(mixer, lastPlayed);
        nextAttempt = TClock::now() + RETRY_INTERVAL;
    }

    void Reopen()
    {
        nextAttempt = TClock::now() + RETRY_INTERVAL;
        // Started again, the driver connects anew: a restarted sound server left its old
        // connection and its list of devices behind.
        if (SDL_AudioInit(driver.c_str()) != 0) return;
        // The driver lists what it found as added; that is no news.
        outputAdded.store(false, std::memory_order_release);
        // PipeWire would wait for ever for an output to play on.
        if (SDL_GetNumAudioDevices(0) <= 0) return;
        SDL_AudioSpec wanted = spec;
        const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
        if (id == 0) return;
        device = std::make_unique<TSdlAudioDevice>(id);
        // The opening took a while, which the music has gone on through.
        clock->Advance(TClock::now());
        clock.reset();
        Played();
        blocksAtOpen = blocksSeen;
        checksSinceOpen = 0;
        SDL_PauseAudioDevice(id, 0);
    }

    TMixer& mixer;
    const std::string driver;
    const SDL_AudioSpec spec;
    const int quietLimit;
    std::unique_ptr<TSdlAudioDevice> device;
    std::optional<TMixerClock> clock;
    std::uint32_t blocksSeen;
    std::uint32_t blocksAtOpen = 0;
    int checksSinceOpen = 0;
    int quietChecks = 0;
    // Whether the last line told, or start-up implied, that the music plays.
    bool heard = true;
    TClock::time_point lastPlayed;
    TClock::time_point nextAttempt;
    std::atomic<bool> stopping{false};
    std::atomic<bool> outputAdded{false};
    std::thread thread;
};

TSdlMixerOutput::TSdlMixerOutput() : mixer(std::make_shared<TMixer>()) {}

TSdlMixerOutput::~TSdlMixerOutput()
{
    Shutdown();
}

bool TSdlMixerOutput::Startup()
{
    if (keeper) return true;
    auto audio = StartAudioSubsystem();
    if (!audio->Started()) {
        std::fprintf(stderr, "Mixer Device: no sound driver (%s); continuing silently\n", SDL_GetError());
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = REQUESTED_HERTZ;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = REQUESTED_CHANNELS;
    wanted.samples = DEVICE_BUFFER_FRAMES;
    wanted.callback = RenderCallback;
    wanted.userdata = mixer.get();
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(
        nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (id == 0) {
        std::fprintf(stderr, "Mixer Device: no sound device (%s); continuing silently\n", SDL_GetError());
        return false;
    }
    auto opened = std::make_unique<TSdlAudioDevice>(id);
    mixer->Open(obtained.freq, obtained.channels);
    SDL_PauseAudioDevice(id, 0);
    // A device opened later is asked for this very format, which SDL converts to if it must, so
    // that the mixer never changes its own.
    SDL_AudioSpec kept = wanted;
    kept.freq = obtained.freq;
    kept.channels = obtained.channels;
    keeper = std::make_unique<TSdlDeviceKeeper>(*mixer, kept, std::move(opened));
    subsystem = std::move(audio);
    return true;
}

void TSdlMixerOutput::Shutdown()
{
    if (!keeper) return;
    mixer->StopAll();
    keeper->Stop();
    if (const TSdlAudioDevice* device = keeper->Device()) WaitForFadeOut(*mixer, device->id);
    keeper.reset();
    mixer->Close();
    subsystem.reset();
}

std::shared_ptr<TSound> TSdlMixerOutput::LoadSound(std::shared_ptr<const TAudioSample> sample, int flags)
{
    return MakeMixerSound(mixer, std::move(sample), flags);
}

int TSdlMixerOutput::ChannelPosition(int mixHandle)
{
    return mixer->Position(mixHandle);
}

std::unique_ptr<TMixerOutput> MakeMixerOutput()
{
    return std::make_unique<TSdlMixerOutput>();
}
