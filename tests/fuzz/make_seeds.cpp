// Writes the fuzzers' seed corpus: vx_fuzz_seeds <dir> makes <dir>/png, <dir>/ogg, <dir>/map and <dir>/track.
#include "fuzz/seeds.h"
#include "support/folders.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Passing the error code keeps create_directories from throwing; success is judged by the writes
// alone. Stops at the first file that fails, leaving those already written in place.
bool WriteAll(const fs::path& dir, const std::vector<TSeed>& seeds)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    for (const TSeed& seed : seeds) {
        if (!vxtest::WriteBytes((dir / seed.name).string(), seed.bytes)) {
            std::fprintf(stderr, "vx_fuzz_seeds: cannot write \"%s\"\n", (dir / seed.name).c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vx_fuzz_seeds <dir>\n");
        return 2;
    }
    const fs::path root = argv[1];
    // The && stops at the first kind that fails, so later folders are not made. Exit status 1
    // means a failed write, 2 a wrong call.
    const bool ok = WriteAll(root / "png", PngSeeds()) && WriteAll(root / "ogg", OggSeeds()) &&
                    WriteAll(root / "map", MapSeeds()) && WriteAll(root / "track", TrackSeeds());
    return ok ? 0 : 1;
}
