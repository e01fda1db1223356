#include "wav_writer.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

void Put32(std::ofstream& out, std::uint32_t v)
{
    const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.write(bytes, 4);
}

void Put16(std::ofstream& out, std::uint16_t v)
{
    const char bytes[2] = {char(v), char(v >> 8)};
    out.write(bytes, 2);
}

}  // namespace

bool WriteWav16(const std::string& path, std::span<const std::int16_t> interleaved, int channels, int hertz,
                std::string& error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot write \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    const std::uint32_t dataBytes = std::uint32_t(interleaved.size() * 2);
    out.write("RIFF", 4);
    Put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, std::uint16_t(channels));
    Put32(out, std::uint32_t(hertz));
    Put32(out, std::uint32_t(hertz * channels * 2));
    Put16(out, std::uint16_t(channels * 2));
    Put16(out, 16);
    out.write("data", 4);
    Put32(out, dataBytes);
    for (std::int16_t s : interleaved) Put16(out, std::uint16_t(s));
    out.flush();
    if (!out) {
        error = "cannot write \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    return true;
}
