#include "platform/audio/sdl_audio_output.h"

#include "platform/audio/mixer.h"
#include "platform/audio/null_audio_output.h"
#include "platform/system/sdl_subsystem.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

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
constexpr auto FADE_OUT_LIMIT = std::chrono::milliseconds(250);
#if defined(__EMSCRIPTEN__)
// A browser asks for each buffer on the page's own thread, between frames, so one buffer must
// last through the longest frame: four mixing blocks, about 46 ms.
constexpr int DEVICE_BUFFER_FRAMES = 4 * TMixer::BLOCK_FRAMES;
#else
constexpr int DEVICE_BUFFER_FRAMES = TMixer::BLOCK_FRAMES;
#endif

// Runs on SDL's audio thread.
void SDLCALL RenderCallback(void* userdata, Uint8* stream, int len)
{
    auto& mixer = *static_cast<TMixer*>(userdata);
    const int frameBytes = static_cast<int>(sizeof(std::int16_t)) * mixer.Channels();
    const int frames = len / frameBytes;
    mixer.Render(reinterpret_cast<std::int16_t*>(stream), frames);
    std::memset(stream + frames * frameBytes, 0, static_cast<std::size_t>(len - frames * frameBytes));
}

class TMixerVoiceChannel final : public TMixerChannel {
public:
    TMixerVoiceChannel(std::shared_ptr<TMixer> m, int handle) : mixer(std::move(m)) { mixHandle = handle; }
    void Stop() override { mixer->Stop(mixHandle); }

private:
    std::shared_ptr<TMixer> mixer;
};

class TMixerSound final : public TSound {
public:
    TMixerSound(std::shared_ptr<TMixer> m, std::shared_ptr<const TAudioSample> s, bool l)
        : mixer(std::move(m)), sample(std::move(s)), loop(l)
    {
    }
    // A plain silent channel when the output is shut down or every voice is busy.
    std::shared_ptr<TChannel> Play() override
    {
        const int handle = mixer->Start(sample, loop);
        if (handle == 0) return std::make_shared<TSilentChannel>();
        return std::make_shared<TMixerVoiceChannel>(mixer, handle);
    }

private:
    std::shared_ptr<TMixer> mixer;
    std::shared_ptr<const TAudioSample> sample;
    bool loop;
};

}  // namespace

TSdlMixerOutput::TSdlMixerOutput() : mixer(std::make_shared<TMixer>()) {}

TSdlMixerOutput::~TSdlMixerOutput()
{
    Shutdown();
}

bool TSdlMixerOutput::Startup()
{
    if (device) return true;
    auto audio = std::make_unique<TSdlSubsystem>(SDL_INIT_AUDIO);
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
    subsystem = std::move(audio);
    device = std::move(opened);
    SDL_PauseAudioDevice(id, 0);
    return true;
}

void TSdlMixerOutput::WaitForFadeOut()
{
#if defined(__EMSCRIPTEN__)
    // A browser mixes on this very thread, between frames: nothing mixes while this waits.
    return;
#endif
    if (SDL_GetAudioDeviceStatus(device->id) != SDL_AUDIO_PLAYING) return;
    const auto deadline = std::chrono::steady_clock::now() + FADE_OUT_LIMIT;
    const auto waitFor = [&](auto done) {
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    waitFor([&] { return !mixer->Active(); });
    // Two more blocks: the faded one and a silent one have been handed to the device.
    const std::uint32_t mark = mixer->BlocksMixed();
    waitFor([&] { return mixer->BlocksMixed() - mark >= 2; });
}

void TSdlMixerOutput::Shutdown()
{
    if (!device) return;
    mixer->StopAll();
    WaitForFadeOut();
    device.reset();
    mixer->Close();
    subsystem.reset();
}

std::shared_ptr<TSound> TSdlMixerOutput::LoadSound(std::shared_ptr<const TAudioSample> sample, int flags)
{
    if (!PlayableSample(sample.get())) return nullptr;
    return std::make_shared<TMixerSound>(mixer, std::move(sample), (flags & SOUND_LOOP) != 0);
}

int TSdlMixerOutput::ChannelPosition(int mixHandle) const
{
    return mixer->Position(mixHandle);
}
