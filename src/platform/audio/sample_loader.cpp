/*
 * Hands a path or a block of bytes to the OGG Vorbis loader and returns its result.
 */
#include "platform/audio/sample_loader.h"

#include "platform/audio/ogg_loader.h"

std::shared_ptr<TAudioSample> LoadAudioSample(std::string_view path, std::string* reason)
{
    return LoadOggVorbisFile(path, reason);
}

std::shared_ptr<TAudioSample> LoadAudioSampleFromMemory(const std::uint8_t* data, std::size_t size,
                                                        std::string* reason)
{
    // Null data gives an empty span, whatever size says.
    return LoadOggVorbisMemory(std::span<const std::uint8_t>(data, data ? size : 0), reason);
}
