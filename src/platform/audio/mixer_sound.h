#pragma once
// The sounds and channels of a mixer output, whichever device it plays through.

#include "platform/audio/audio_output.h"

#include <memory>

class TMixer;

// nullptr for a sample the mixer cannot play (unknown format, empty, short of PCM bytes).
std::shared_ptr<TSound> MakeMixerSound(std::shared_ptr<TMixer> mixer, std::shared_ptr<const TAudioSample> sample,
                                       int flags);
