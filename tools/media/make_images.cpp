// Draws the demo's pictures into a folder: vx_make_images <media folder>
#include <cstdio>
#include <exception>
#include <string>

#include "images.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <media folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    try {
        media::WritePng(dir + "/tile.png", media::MakeLogoTile());
        media::WritePng(dir + "/tile_bg.png", media::MakeBackgroundTile());
        media::WritePng(dir + "/waveform.png", media::MakeWaveformMark());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vx_make_images: %s\n", e.what());
        return 1;
    }
    std::printf("%s: tile.png, tile_bg.png, waveform.png\n", dir.c_str());
    return 0;
}
