#pragma once
// "Mixer Device": the software mixer played through the platform's sound output, an SDL2 device
// on a desktop (sdl_audio_output.cpp) and an AudioWorklet of our own in a browser
// (web_audio_output.cpp, web_audio.js).

#include "platform/audio/audio_output.h"

#include <memory>

class TMixerOutput : public TAudioOutput {
public:
    std::string_view Name() const final { return "Mixer Device"; }
    // Frames of the sample consumed for the channel since it started. A desktop gives the mixer's
    // own count; a browser, whose queue to the output is deep, the one that is being heard.
    virtual int ChannelPosition(int mixHandle) = 0;
    // A desktop's mixer is all there is to hear; a page may play or listen to its own sources.
    virtual THeardInput HeardInput() { return {}; }
};

// The platform's mixer output, not yet started.
std::unique_ptr<TMixerOutput> MakeMixerOutput();
