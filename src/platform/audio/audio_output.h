#pragma once
// What every audio output provides: sounds made from samples, and the channels that play them.

#include "platform/audio/audio_sample.h"

#include <memory>
#include <string>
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

// What is heard in place of the mixer, where the platform plays or listens to a source of its own
// (a browser's <audio> element, its microphone): the source's frames as they are heard, in a
// looping sample that the platform keeps writing (frame f at f mod length), position the frame
// that comes next; the credits line that goes with it (empty: the program's own); and a serial
// that changes whenever such a source starts, changes or ends. No sample: the mixer is heard.
struct THeardInput {
    std::shared_ptr<const TAudioSample> sample;
    int position = 0;
    std::u16string credits;
    int serial = 0;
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
