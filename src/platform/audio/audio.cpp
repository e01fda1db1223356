#include "platform/audio/audio.h"

#include "platform/audio/null_audio_output.h"
#include "platform/audio/mixer_output.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

// The registered outputs and the current one, made on first use. At process exit the mixer's
// output is destroyed with it and shuts itself down (channels stopped, device closed); sounds and
// channels still held elsewhere keep only the inert mixer state.
struct TAudioOutputs {
    const std::unique_ptr<TMixerOutput> mixer = MakeMixerOutput();
    TNullAudioOutput silent;
    TAudioOutput* current = &silent;

    std::array<TAudioOutput*, 2> Registered() { return {mixer.get(), &silent}; }
};

TAudioOutputs& Outputs()
{
    static TAudioOutputs outputs;
    return outputs;
}

bool SameName(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

int SetAudioDriver(std::string_view name)
{
    TAudioOutputs& outputs = Outputs();
    for (TAudioOutput* output : outputs.Registered()) {
        if (!SameName(output->Name(), name)) continue;
        outputs.current->Shutdown();
        outputs.current = &outputs.silent;
        if (!output->Startup()) return 0;
        outputs.current = output;
        return 1;
    }
    return 0;
}

TAudioOutput& CurrentAudioOutput()
{
    return *Outputs().current;
}

void ShutdownAudio()
{
    TAudioOutputs& outputs = Outputs();
    outputs.current->Shutdown();
    outputs.current = &outputs.silent;
}

std::shared_ptr<TSound> LoadSound(std::shared_ptr<const TAudioSample> sample, int flags)
{
    return Outputs().current->LoadSound(std::move(sample), flags);
}

int MixerChannelPosition(int mixHandle)
{
    return Outputs().mixer->ChannelPosition(mixHandle);
}

THeardInput HeardInput()
{
    TAudioOutputs& outputs = Outputs();
    if (outputs.current != outputs.mixer.get()) return {};
    return outputs.mixer->HeardInput();
}
