#pragma once
// Small valid inputs for each fuzzed reader, made by the project's own encoders.

#include <cstdint>
#include <string>
#include <vector>

struct TSeed {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

std::vector<TSeed> PngSeeds();
std::vector<TSeed> OggSeeds();
std::vector<TSeed> MapSeeds();
// Tracks of each format the track decoder reads; the lossy ones only where ffmpeg is on PATH.
std::vector<TSeed> TrackSeeds();
