#include "ogg_decode.h"

#include <vorbis/vorbisfile.h>

#include <stdexcept>

namespace media {

namespace {

class VorbisFile {
public:
    explicit VorbisFile(const std::string& path) {
        if (ov_fopen(path.c_str(), &file) != 0) throw std::runtime_error("cannot open " + path + " as OGG Vorbis");
    }
    ~VorbisFile() { ov_clear(&file); }
    VorbisFile(const VorbisFile&) = delete;
    VorbisFile& operator=(const VorbisFile&) = delete;
    OggVorbis_File file{};
};

}  // namespace

DecodedAudio DecodeVorbisFile(const std::string& path) {
    VorbisFile vf(path);
    const vorbis_info* info = ov_info(&vf.file, -1);
    DecodedAudio out;
    out.hertz = static_cast<int>(info->rate);
    const int channels = info->channels;
    out.channels.resize(static_cast<std::size_t>(channels));
    char buffer[16384];
    int section = 0;
    for (;;) {
        const long got = ov_read(&vf.file, buffer, sizeof buffer, 0, 2, 1, &section);
        if (got == 0) break;
        if (got < 0) throw std::runtime_error("corrupt audio data in " + path);
        const auto* values = reinterpret_cast<const short*>(buffer);
        const long count = got / 2;
        for (long i = 0; i < count; ++i) out.channels[static_cast<std::size_t>(i % channels)].push_back(values[i] / 32768.0f);
    }
    return out;
}

}  // namespace media
