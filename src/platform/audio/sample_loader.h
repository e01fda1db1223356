#pragma once
// Loading audio samples: the loader for the file's format decodes it (OGG Vorbis is the one format).

#include "platform/audio/audio_sample.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Decodes a whole OGG Vorbis file into 16-bit LE PCM (format 2 or 5). Backslashes in path are
// separators. On failure returns nullptr and, when reason is given, says why.
std::shared_ptr<TAudioSample> LoadAudioSample(std::string_view path, std::string* reason = nullptr);
// The same from OGG Vorbis bytes in memory.
std::shared_ptr<TAudioSample> LoadAudioSampleFromMemory(const std::uint8_t* data, std::size_t size,
                                                        std::string* reason = nullptr);
