#pragma once
// The audio module: outputs selected by name, sounds made from samples, channels that play them.

#include "platform/audio_sample.h"

#include <memory>
#include <string_view>

inline constexpr int SOUND_LOOP = 1;

class TChannel {
public:
    virtual ~TChannel() = default;
    virtual void Stop() = 0;
};

// A channel of the software mixer; mixHandle names it to the mixer's position query.
class TMixerChannel : public TChannel {
public:
    int mixHandle = 0;
};

class TSound {
public:
    virtual ~TSound() = default;
    // Allocates a new channel and starts the sound at its beginning.
    virtual std::shared_ptr<TChannel> Play() = 0;
};

class TAudioOutput {
public:
    virtual ~TAudioOutput() = default;
    virtual std::string_view Name() const = 0;
    virtual bool Startup() = 0;
    virtual void Shutdown() = 0;
    // Makes a sound from the sample object itself (flags: SOUND_LOOP).
    virtual std::shared_ptr<TSound> LoadSound(std::shared_ptr<const TAudioSample> sample, int flags) = 0;
};

// Selects the registered output whose Name matches without regard to case and starts it: 1.
// Otherwise the silent output stays current: 0. Registered: "Mixer Device" and the silent output
// ("Null"). An unknown name changes nothing.
int SetAudioDriver(std::string_view name);
TAudioOutput& CurrentAudioOutput();
// Shuts the current output down cleanly; the silent output becomes current.
void ShutdownAudio();

// Makes a sound through the current output; nullptr for a sample that cannot be played (unknown
// format, no frames, no rate, or fewer bytes than its length needs).
std::shared_ptr<TSound> LoadSound(std::shared_ptr<const TAudioSample> sample, int flags);

// Frames of the sample consumed by the mixer for the channel since it started: 0 until the mixer
// has taken it in, then growing in whole mixing blocks and past length while it loops.
int MixerChannelPosition(int mixHandle);
