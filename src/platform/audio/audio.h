#pragma once
// The audio module: the registered outputs, the current one selected by name, and its sounds.

#include "platform/audio/audio_output.h"

#include <memory>
#include <string_view>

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
// has taken it in, then growing in whole mixing blocks and past length while it loops, also while
// the sound device is lost.
int MixerChannelPosition(int mixHandle);

// What is heard in place of the mixer's sounds, while the current output is "Mixer Device".
THeardInput HeardInput();
