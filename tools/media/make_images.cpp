// Draws the demo's pictures into a folder: vx_make_images <media folder>
#include <cstdio>
#include <string>

#include "images.h"
#include "tool_main.h"

int main(int argc, char** argv)
{
    return media::RunTool(argc, argv, 1, "<media folder>", [](char** args) {
        // The names below are joined on with a slash, and this lambda does not create the folder
        // itself.
        const std::string dir = args[0];
        media::WritePng(dir + "/tile.png", media::MakeLogoTile());
        media::WritePng(dir + "/tile_bg.png", media::MakeBackgroundTile());
        media::WritePng(dir + "/waveform.png", media::MakeWaveformMark());
        // Reached once all three writes have returned, so an exception leaves it unprinted.
        std::printf("%s: tile.png, tile_bg.png, waveform.png\n", dir.c_str());
        return 0;
    });
}
