#include "platform/audio/audio.h"

#include "platform/audio/null_audio_output.h"
#include "platform/audio/mixer_output.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// The registered outputs and the current one, made on first use. At process exit the mixer's
// output is destroyed with it and shuts itself down (channels stopped, device closed); sounds and
// channels still held elsewhere keep only the inert mixer state.
struct TAudioOutputs {
    const std::unique_ptr<TMixerOutput> mixer = MakeMixerOutput();
    TNullAudioOutput silent;
    TAudioOutput* current = &silent;
    // Main thread: for tests that follow the play position from outside the process, a line on
    // stdout with the position asked for, ten times a second, while VX_TRACE_PLAY_POSITION is set.
    const bool tracePosition = std::getenv("VX_TRACE_PLAY_POSITION") != nullptr;
    std::chrono::steady_clock::time_point nextTrace;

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
    TAudioOutputs& outputs = Outputs();
    const int position = outputs.mixer->ChannelPosition(mixHandle);
    if (outputs.tracePosition && std::chrono::steady_clock::now() >= outputs.nextTrace) {
        outputs.nextTrace = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        std::printf("play position %d\n", position);
        std::fflush(stdout);
    }
    return position;
}

THeardInput HeardInput()
{
    TAudioOutputs& outputs = Outputs();
    if (outputs.current != outputs.mixer.get()) return {};
    return outputs.mixer->HeardInput();
}
