// Draws the program's icon at every size into an icon theme's folders, for installing:
// vx_make_icon_theme <dir> writes <dir>/<size>x<size>/apps/vornitrax.png.
#include <cstdio>
#include <filesystem>
#include <string>

#include "icon.h"
#include "tool_main.h"

int main(int argc, char** argv)
{
    return media::RunTool(argc, argv, 1, "<dir>", [](char** args) {
        for (const int size : media::ICON_SIZES) {
            const std::string side = std::to_string(size);
            const std::filesystem::path apps = std::filesystem::path(args[0]) / (side + "x" + side) / "apps";
            std::filesystem::create_directories(apps);
            const std::string file = (apps / "vornitrax.png").string();
            media::WritePng(file, media::MakeIcon(size));
            std::printf("%s\n", file.c_str());
        }
        return 0;
    });
}
