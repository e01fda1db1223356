#pragma once
// The OGG Vorbis loader behind LoadAudioSample: the whole first logical stream decoded at once.

#include "platform/audio/audio_sample.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

std::shared_ptr<TAudioSample> LoadOggVorbisFile(std::string_view path, std::string* reason);
std::shared_ptr<TAudioSample> LoadOggVorbisMemory(std::span<const std::uint8_t> bytes, std::string* reason);
