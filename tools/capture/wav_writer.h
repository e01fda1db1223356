#pragma once

#include <cstdint>
#include <span>
#include <string>

// Writes 16-bit PCM frames as a canonical RIFF WAVE file.
bool WriteWav16(const std::string& path, std::span<const std::int16_t> interleaved, int channels, int hertz,
                std::string& error);
