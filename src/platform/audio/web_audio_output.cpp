// "Mixer Device" in a browser. The page has one thread, which renders the mixer between frames
// and hands the frames to an AudioWorklet of our own (web_audio.js) with enough queued to ride
// out long frames. While no sound is heard, the mixer is consumed in real time instead, so the
// music's position moves on as on a desktop without a device, and sound joins where it has got to.
//
// In place of the mixer the page may play a source of its own (the visitor's tracks) or listen to
// one (the microphone): the worklet sends back what comes in, as it is heard, and the page writes
// it into the heard input's looping sample here, which the analysis then reads.
//
// Thread ownership: everything here is the page's thread's, the only one there is; the worklet
// runs on the browser's audio thread and shares nothing but the messages of web_audio.js.
#include "platform/audio/mixer.h"
#include "platform/audio/mixer_output.h"
#include "platform/audio/mixer_sound.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
// Takes the AudioContext that the page made in the user's gesture, or makes one, and starts the
// worklet; pump(data) is called whenever the worklet has played a while; the page's source is
// written as stereo 16-bit frames into heard, a loop of heardFrames. The mixer's rate.
int vx_web_audio_open(void (*pump)(void*), void* data, std::int16_t* heard, int heardFrames);
// Frames to render now, and then whether they go to the worklet (else they are heard by nobody).
int vx_web_audio_due();
int vx_web_audio_heard();
void vx_web_audio_post(const std::int16_t* frames, int count);
void vx_web_audio_skip(int count);
// Frames rendered that have not yet been heard (or would not have been, while none is).
double vx_web_audio_lead();
// Fades the sound out and closes the context.
void vx_web_audio_close();
// -1 while the mixer is heard, else the frames of the page's source written so far; a serial
// that changes whenever that source starts, changes or ends; and its credits line (UTF-16, into
// capacity units with the closing zero): the units written.
double vx_web_audio_input();
int vx_web_audio_input_serial();
int vx_web_audio_input_credits(char16_t* into, int capacity);
}

namespace {

constexpr int CHANNELS = 2;
// Frames rendered in one go while nobody hears them, after a long hidden spell.
constexpr int SKIP_CHUNK = 16 * TMixer::BLOCK_FRAMES;
// The heard input's loop: over a second at any rate, many times the analysis' window.
constexpr int HEARD_FRAMES = 1 << 16;
// The longest credits line taken from the page, in UTF-16 units.
constexpr int CREDITS_UNITS = 2048;

class TWebMixerOutput final : public TMixerOutput {
public:
    ~TWebMixerOutput() override { Shutdown(); }

    bool Startup() override
    {
        if (open) return true;
        const int rate = vx_web_audio_open(&TWebMixerOutput::PumpThunk, this, HeardFrames(), HEARD_FRAMES);
        mixer->Open(rate, CHANNELS);
        heard->hertz = rate;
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

    THeardInput HeardInput() override
    {
        if (!open) return {};
        const double written = vx_web_audio_input();
        const int serial = vx_web_audio_input_serial();
        if (serial != heardSerial) {
            heardSerial = serial;
            std::u16string line(CREDITS_UNITS, u'\0');
            line.resize(static_cast<std::size_t>(vx_web_audio_input_credits(line.data(), CREDITS_UNITS)));
            credits = std::move(line);
        }
        if (written < 0) return {nullptr, 0, {}, serial};
        return {heard, static_cast<int>(static_cast<long long>(written) % HEARD_FRAMES), credits, serial};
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

    // The heard input's sample, silent until the page writes into it; its bytes never move.
    static std::shared_ptr<TAudioSample> MakeHeard()
    {
        auto sample = std::make_shared<TAudioSample>();
        sample->samples.assign(static_cast<std::size_t>(HEARD_FRAMES) * CHANNELS * sizeof(std::int16_t), 0);
        sample->length = HEARD_FRAMES;
        sample->hertz = 44100;
        sample->format = SF_STEREO16LE;
        return sample;
    }
    std::int16_t* HeardFrames() { return reinterpret_cast<std::int16_t*>(heard->samples.data()); }

    std::shared_ptr<TMixer> mixer = std::make_shared<TMixer>();
    std::vector<std::int16_t> buffer;
    const std::shared_ptr<TAudioSample> heard = MakeHeard();
    std::u16string credits;
    int heardSerial = 0;
    bool open = false;
};

}  // namespace

std::unique_ptr<TMixerOutput> MakeMixerOutput()
{
    return std::make_unique<TWebMixerOutput>();
}
