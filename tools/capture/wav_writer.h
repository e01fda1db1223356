#pragma once
// The capture's sound as a canonical RIFF WAVE file of 16-bit PCM, written as the frames go.

#include <cstdint>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The 44 bytes that start such a file of that many frames (its sizes held within 32 bits).
std::vector<std::uint8_t> WavHeader(int channels, int hertz, long long frames);
// Appends samples as the little-endian bytes that the file's data holds.
void AppendPcm16LE(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& bytes);

class TWavFile {
public:
    // Makes path, its header saying frames; nullptr with error naming it when it cannot be written.
    static std::unique_ptr<TWavFile> Create(const std::string& path, int channels, int hertz, long long frames,
                                            std::string& error);
    // Appends interleaved samples; false with error naming the file when they cannot be written.
    bool Write(std::span<const std::int16_t> samples, std::string& error);
    // Writes out what is held; false with error naming the file when it cannot.
    bool Finish(std::string& error);

private:
    TWavFile() = default;
    bool Failed(std::string& error) const;

    std::string path;
    std::ofstream out;
    std::vector<std::uint8_t> bytes;
};
