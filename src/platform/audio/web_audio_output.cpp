// "Mixer Device" in a browser. The page has one thread, which renders the mixer between frames
// and hands the frames to an AudioWorklet of our own (web_audio.js) with enough queued to ride
// out long frames. While no sound is heard, the mixer is consumed in real time instead, so the
// music's position moves on as on a desktop without a device, and sound joins where it has got to.
//
// Thread ownership: everything here is the page's thread's, the only one there is; the worklet
// runs on the browser's audio thread and shares nothing but the messages of web_audio.js.
#include "platform/audio/mixer.h"
#include "platform/audio/mixer_output.h"
#include "platform/audio/mixer_sound.h"

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" {
// Takes the AudioContext that the page made in the user's gesture, or makes one, and starts the
// worklet; pump(data) is called whenever the worklet has played a while. The mixer's rate.
int vx_web_audio_open(void (*pump)(void*), void* data);
// Frames to render now, and then whether they go to the worklet (else they are heard by nobody).
int vx_web_audio_due();
int vx_web_audio_heard();
void vx_web_audio_post(const std::int16_t* frames, int count);
void vx_web_audio_skip(int count);
// Frames rendered that have not yet been heard (or would not have been, while none is).
double vx_web_audio_lead();
// Fades the sound out and closes the context.
void vx_web_audio_close();
}

namespace {

constexpr int CHANNELS = 2;
// Frames rendered in one go while nobody hears them, after a long hidden spell.
constexpr int SKIP_CHUNK = 16 * TMixer::BLOCK_FRAMES;

class TWebMixerOutput final : public TMixerOutput {
public:
    ~TWebMixerOutput() override { Shutdown(); }

    bool Startup() override
    {
        if (open) return true;
        mixer->Open(vx_web_audio_open(&TWebMixerOutput::PumpThunk, this), CHANNELS);
        open = mixer->IsOpen();
        return open;
    }

    void Shutdown() override
    {
        if (!open) return;
        open = false;
        mixer->StopAll();
        vx_web_audio_close();
        mixer->Close();
    }

    std::shared_ptr<TSound> LoadSound(std::shared_ptr<const TAudioSample> sample, int flags) override
    {
        return MakeMixerSound(mixer, std::move(sample), flags);
    }

    // The position being heard: the mixer's, less what lies queued between it and the ear.
    int ChannelPosition(int mixHandle) override
    {
        if (!open) return mixer->Position(mixHandle);
        Pump();
        return mixer->PositionBehind(mixHandle, static_cast<std::int64_t>(vx_web_audio_lead()));
    }

private:
    static void PumpThunk(void* self) { static_cast<TWebMixerOutput*>(self)->Pump(); }

    // Renders in whole blocks, so that what has been rendered is what the mixer has mixed, up to
    // which its positions count.
    void Pump()
    {
        if (!open) return;
        int due = vx_web_audio_due();
        const bool heard = vx_web_audio_heard() != 0;
        constexpr int block = TMixer::BLOCK_FRAMES;
        // Heard: the queue is topped up at least to its mark; unheard: the mixer never runs ahead.
        due = heard ? (due + block - 1) / block * block : due / block * block;
        while (due > 0) {
            const int frames = heard ? due : std::min(due, SKIP_CHUNK);
            buffer.resize(static_cast<std::size_t>(frames) * CHANNELS);
            mixer->Render(buffer.data(), frames);
            if (heard) vx_web_audio_post(buffer.data(), frames);
            else vx_web_audio_skip(frames);
            due -= frames;
        }
    }

    std::shared_ptr<TMixer> mixer = std::make_shared<TMixer>();
    std::vector<std::int16_t> buffer;
    bool open = false;
};

}  // namespace

std::unique_ptr<TMixerOutput> MakeMixerOutput()
{
    return std::make_unique<TWebMixerOutput>();
}
