/*
 * Plays samples through a shared software mixer. A sound holds the mixer and its sample by shared
 * pointer, so neither can go while the sound exists. Each Play asks the mixer for a voice and
 * wraps the handle in a channel of its own, whose Stop gives that handle back to the same mixer.
 */
#include "platform/audio/mixer_sound.h"

#include "platform/audio/mixer.h"
#include "platform/audio/null_audio_output.h"

namespace {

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
        // Handle 0 stands for no voice, so callers get a channel they can stop without a null
        // check.
        if (handle == 0) return std::make_shared<TSilentChannel>();
        return std::make_shared<TMixerVoiceChannel>(mixer, handle);
    }

private:
    std::shared_ptr<TMixer> mixer;
    std::shared_ptr<const TAudioSample> sample;
    bool loop;
};

}  // namespace

std::shared_ptr<TSound> MakeMixerSound(std::shared_ptr<TMixer> mixer, std::shared_ptr<const TAudioSample> sample,
                                       int flags)
{
    if (!PlayableSample(sample.get())) return nullptr;
    return std::make_shared<TMixerSound>(std::move(mixer), std::move(sample), (flags & SOUND_LOOP) != 0);
}
