// Renders "kyx81" and writes it as OGG Vorbis: vx_make_music <output.ogg>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <span>
#include <vector>

#include "ogg_encode.h"
#include "song.h"

namespace {

std::vector<float> ToFloat(const std::vector<double>& channel)
{
    return std::vector<float>(channel.begin(), channel.end());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.ogg>\n", argv[0]);
        return 2;
    }
    try {
        const media::StereoBuffer song = media::RenderSong();
        const std::vector<float> left = ToFloat(song.left), right = ToFloat(song.right);
        const std::span<const float> channels[] = {left, right};
        media::VorbisSettings settings;
        settings.comments = {{"TITLE", "kyx81"}, {"ARTIST", "Quillfen"}};
        const std::vector<std::uint8_t> bytes = media::EncodeVorbis(channels, settings);
        std::ofstream out(argv[1], std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "vx_make_music: cannot write %s\n", argv[1]);
            return 1;
        }
        std::printf("%s: %d frames (%d bars at %d BPM), %zu bytes\n", argv[1], media::SONG_FRAMES,
                    media::SONG_BARS, media::SONG_BPM, bytes.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vx_make_music: %s\n", e.what());
        return 1;
    }
    return 0;
}
