// Writes the tile logo map spelling TARNWELL: vx_make_logo_map <output.txt>
#include <cstdio>
#include <exception>
#include <fstream>

#include "logo_font.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.txt>\n", argv[0]);
        return 2;
    }
    try {
        const std::string text = media::LogoMapText("TARNWELL");
        std::ofstream out(argv[1], std::ios::binary);
        out << text;
        if (!out.flush()) {
            std::fprintf(stderr, "vx_make_logo_map: cannot write %s\n", argv[1]);
            return 1;
        }
        std::printf("%s:\n%s", argv[1], text.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vx_make_logo_map: %s\n", e.what());
        return 1;
    }
    return 0;
}
