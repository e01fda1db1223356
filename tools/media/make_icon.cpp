// Draws the program's icon: vx_make_icon <desktop png> <windows ico> <favicon png> <window icon source>
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

#include "icon.h"

namespace {

void WriteFile(const std::string& path, const void* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <desktop png> <windows ico> <favicon png> <window icon source>\n", argv[0]);
        return 2;
    }
    try {
        media::WritePng(argv[1], media::MakeIcon(media::DESKTOP_ICON_SIZE));
        const auto ico = media::IconFile();
        WriteFile(argv[2], ico.data(), ico.size());
        media::WritePng(argv[3], media::MakeIcon(media::FAVICON_SIZE));
        const std::string source = media::ByteArraySource(media::EncodePng(media::MakeIcon(media::WINDOW_ICON_SIZE)));
        WriteFile(argv[4], source.data(), source.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vx_make_icon: %s\n", e.what());
        return 1;
    }
    for (int i = 1; i < argc; ++i) std::printf("%s\n", argv[i]);
    return 0;
}
