/*
 * Hands out sounds whose every Play makes a fresh silent channel, yet refuses a sample that fails
 * the PlayableSample check.
 */
#include "platform/audio/null_audio_output.h"

#include "platform/audio/mixer.h"

namespace {

class TSilentSound final : public TSound {
public:
    std::shared_ptr<TChannel> Play() override { return std::make_shared<TSilentChannel>(); }
};

}  // namespace

std::shared_ptr<TSound> TNullAudioOutput::LoadSound(std::shared_ptr<const TAudioSample> sample, int)
{
    if (!PlayableSample(sample.get())) return nullptr;
    return std::make_shared<TSilentSound>();
}
