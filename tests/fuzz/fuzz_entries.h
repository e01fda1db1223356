#pragma once
// One input through each reader of replaceable media, checking what the reader promises about
// its result. Shared by the libFuzzer targets and the regression replay of the normal suite.

#include <cstddef>
#include <cstdint>

void FuzzPngLoader(const std::uint8_t* data, std::size_t size);
void FuzzOggLoader(const std::uint8_t* data, std::size_t size);
void FuzzTileMapReader(const std::uint8_t* data, std::size_t size);
void FuzzTrackDecoder(const std::uint8_t* data, std::size_t size);
