// Writes the tile logo map spelling TARNWELL: vx_make_logo_map <output.txt>
#include <cstdio>

#include "logo_font.h"
#include "tool_main.h"

int main(int argc, char** argv)
{
    return media::RunTool(argc, argv, 1, "<output.txt>", [](char** args) {
        const std::string text = media::LogoMapText("TARNWELL");
        media::WriteFile(args[0], text.data(), text.size());
        std::printf("%s:\n%s", args[0], text.c_str());
        return 0;
    });
}
