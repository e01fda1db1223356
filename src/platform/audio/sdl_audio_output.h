#pragma once
// "Mixer Device" on a desktop: the software mixer played through an SDL2 audio device.

#include "platform/audio/mixer_output.h"

#include <memory>

class TMixer;
class TSdlSubsystem;
class TSdlDeviceKeeper;

class TSdlMixerOutput final : public TMixerOutput {
public:
    TSdlMixerOutput();
    ~TSdlMixerOutput() override;
    TSdlMixerOutput(const TSdlMixerOutput&) = delete;
    TSdlMixerOutput& operator=(const TSdlMixerOutput&) = delete;

    // Opens the default device (44100 Hz stereo S16 asked, rate and channel count as the device
    // gives); false, after one line on stderr, when there is no device. Unless SDL_AUDIODRIVER
    // names one, the sound drivers are asked in the order PipeWire, PulseAudio, ALSA, then SDL's.
    // A device lost while the music plays is opened again as soon as one is back; meanwhile the
    // music goes on silently in real time, and one line on stderr tells of each change.
    bool Startup() override;
    // Stops every channel, lets the fade-out reach the device, then closes it. Idempotent.
    void Shutdown() override;
    // nullptr for a sample the mixer cannot play (unknown format, empty, short of PCM bytes).
    std::shared_ptr<TSound> LoadSound(std::shared_ptr<const TAudioSample> sample, int flags) override;
    int ChannelPosition(int mixHandle) override;

private:
    // Shared with sounds and channels, which may outlive the output at process exit.
    std::shared_ptr<TMixer> mixer;
    std::unique_ptr<TSdlSubsystem> subsystem;
    // The device while the output runs, and the thread that keeps it.
    std::unique_ptr<TSdlDeviceKeeper> keeper;
};
