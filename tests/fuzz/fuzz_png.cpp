// libFuzzer entry: arbitrary bytes into FuzzPngLoader.
#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzPngLoader(data, size);
    return 0;
}
