/*
 * Sound is laid out as 16-bit PCM WAV, low byte first whatever the host's byte order. WavHeader
 * takes the frame count in advance because nothing returns to correct the sizes, so the samples
 * that follow must add up to it. TWavFile writes header and samples to a file and checks the
 * stream after each step.
 */
#include "wav_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // 0x01020304 goes out as 04 03 02 01.
    out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
}

void PutText(std::vector<std::uint8_t>& out, const char* text)
{
    // The terminating zero is left out, as the chunk names are exactly four bytes.
    out.insert(out.end(), text, text + std::strlen(text));
}

}  // namespace

std::vector<std::uint8_t> WavHeader(int channels, int hertz, long long frames)
{
    // Past 4 GiB of sound the sizes stay at their largest, which readers take for "to the end".
    const long long largest = std::numeric_limits<std::uint32_t>::max() - 36;
    // 36 counts the header bytes after the RIFF size field, and the cap keeps 36 + dataBytes from
    // wrapping. One second of 44100 Hz stereo gives 176400 here and 176436 there; a negative count
    // gives 0.
    const auto dataBytes = std::uint32_t(std::clamp(frames * channels * 2, 0LL, largest));
    std::vector<std::uint8_t> header;
    PutText(header, "RIFF");
    Put32(header, 36 + dataBytes);
    PutText(header, "WAVEfmt ");
    Put32(header, 16);
    Put16(header, 1);
    Put16(header, std::uint16_t(channels));
    Put32(header, std::uint32_t(hertz));
    Put32(header, std::uint32_t(hertz * channels * 2));
    Put16(header, std::uint16_t(channels * 2));
    Put16(header, 16);
    PutText(header, "data");
    Put32(header, dataBytes);
    return header;
}

void AppendPcm16LE(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& bytes)
{
    // The cast keeps the bit pattern: -2 becomes 0xFFFE, written as FE FF.
    for (std::int16_t s : samples) Put16(bytes, std::uint16_t(s));
}

std::unique_ptr<TWavFile> TWavFile::Create(const std::string& path, int channels, int hertz, long long frames,
                                           std::string& error)
{
    std::unique_ptr<TWavFile> file(new TWavFile);
    file->path = path;
    file->out.open(path, std::ios::binary | std::ios::trunc);
    const std::vector<std::uint8_t> header = WavHeader(channels, hertz, frames);
    if (file->out) file->out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    if (file->Failed(error)) return nullptr;
    return file;
}

bool TWavFile::Write(std::span<const std::int16_t> samples, std::string& error)
{
    bytes.clear();
    AppendPcm16LE(samples, bytes);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return !Failed(error);
}

bool TWavFile::Finish(std::string& error)
{
    // Samples may still sit in the stream's buffer, so a full disk may show only here.
    out.flush();
    return !Failed(error);
}

bool TWavFile::Failed(std::string& error) const
{
    // A failed stream stays failed, so an earlier error is also reported by later calls.
    if (out) return false;
    error = "cannot write \"" + path + "\": " + std::strerror(errno);
    return true;
}
