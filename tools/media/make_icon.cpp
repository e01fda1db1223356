// Draws the program's icon: vx_make_icon <desktop png> <windows ico> <favicon png> <window icon source>
#include <cstdio>
#include <string>

#include "icon.h"
#include "tool_main.h"

int main(int argc, char** argv)
{
    return media::RunTool(argc, argv, 4, "<desktop png> <windows ico> <favicon png> <window icon source>", [](char** args) {
        media::WritePng(args[0], media::MakeIcon(media::DESKTOP_ICON_SIZE));
        const auto ico = media::IconFile();
        media::WriteFile(args[1], ico.data(), ico.size());
        media::WritePng(args[2], media::MakeIcon(media::FAVICON_SIZE));
        // The text holds the bytes of an encoded PNG, not raw pixels, so it begins with 0x89, 0x50
        // and its user has to decode it.
        const std::string source = media::ByteArraySource(media::EncodePng(media::MakeIcon(media::WINDOW_ICON_SIZE)));
        media::WriteFile(args[3], source.data(), source.size());
        // Names are printed after the last write, so an exception on the way leaves the list out.
        for (int i = 0; i < 4; ++i) std::printf("%s\n", args[i]);
        return 0;
    });
}
