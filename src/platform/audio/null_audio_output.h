#pragma once
// The silent output: current whenever no other output could start. Its sounds play nothing.

#include "platform/audio/audio_output.h"

class TSilentChannel final : public TChannel {
public:
    void Stop() override {}
};

class TNullAudioOutput final : public TAudioOutput {
public:
    std::string_view Name() const override { return "Null"; }
    bool Startup() override { return true; }
    void Shutdown() override {}
    // nullptr for a sample that no output could play, as the mixer's output does.
    std::shared_ptr<TSound> LoadSound(std::shared_ptr<const TAudioSample> sample, int flags) override;
};
