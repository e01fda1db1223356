// Renders "kyx81" and writes it as OGG Vorbis: vx_make_music <output.ogg>
#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include "ogg_encode.h"
#include "song.h"
#include "tool_main.h"

namespace {

// The range constructor narrows each double to the float that the encoder's spans expect; values
// are neither scaled nor clipped.
std::vector<float> ToFloat(const std::vector<double>& channel)
{
    return std::vector<float>(channel.begin(), channel.end());
}

}  // namespace

int main(int argc, char** argv)
{
    return media::RunTool(argc, argv, 1, "<output.ogg>", [](char** args) {
        const media::StereoBuffer song = media::RenderSong();
        const std::vector<float> left = ToFloat(song.left), right = ToFloat(song.right);
        // The spans only borrow left and right, so both vectors must stay alive and unchanged
        // until EncodeVorbis returns.
        const std::span<const float> channels[] = {left, right};
        // Only the tags are set here; rate, quality and serial keep the defaults of
        // VorbisSettings, and the encoder does not resample to fit them.
        media::VorbisSettings settings;
        settings.comments = {{"TITLE", "kyx81"}, {"ARTIST", "Quillfen"}};
        const std::vector<std::uint8_t> bytes = media::EncodeVorbis(channels, settings);
        media::WriteFile(args[0], bytes.data(), bytes.size());
        std::printf("%s: %d frames (%d bars at %d BPM), %zu bytes\n", args[0], media::SONG_FRAMES,
                    media::SONG_BARS, media::SONG_BPM, bytes.size());
        return 0;
    });
}
