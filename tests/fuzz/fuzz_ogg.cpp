// libFuzzer entry: arbitrary bytes into FuzzOggLoader.
#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzOggLoader(data, size);
    return 0;
}
