// libFuzzer entry: arbitrary bytes into FuzzTileMapReader.
#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzTileMapReader(data, size);
    return 0;
}
