// libFuzzer entry: arbitrary bytes into FuzzTrackDecoder.
#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzTrackDecoder(data, size);
    return 0;
}
