// Replays the seed corpus and every input kept under tests/fuzz/regressions/<kind>/ through the
// fuzzers' entries, so that a fixed finding stays fixed in the normal suite.
#include "fuzz/fuzz_entries.h"
#include "fuzz/seeds.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using TEntry = void (*)(const std::uint8_t*, std::size_t);

// One reader under test. The name does double duty: it is the folder under tests/fuzz/regressions
// and the suffix of the test's name, so it must stay within what GoogleTest accepts there.
struct TKind {
    const char* name;
    TEntry entry;
    std::vector<TSeed> (*seeds)();
};

class FuzzReplay : public ::testing::TestWithParam<TKind> {};

// The entries return nothing and abort on a broken promise, so coming back from each call is the
// check.
TEST_P(FuzzReplay, SeedsAndKeptFindingsPassTheEntry)
{
    const TKind& kind = GetParam();
    const std::vector<TSeed> seeds = kind.seeds();
    EXPECT_FALSE(seeds.empty());
    for (const TSeed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        kind.entry(seed.bytes.data(), seed.bytes.size());
    }
    const fs::path kept = vxtest::SourceDir() / "tests/fuzz/regressions" / kind.name;
    // A kind without a folder of kept inputs passes on its seeds alone.
    if (!fs::is_directory(kept)) return;
    for (const fs::directory_entry& file : fs::directory_iterator(kept)) {
        if (!file.is_regular_file() || file.path().filename() == ".keep") continue;
        SCOPED_TRACE(file.path().string());
        const std::vector<std::uint8_t> bytes = vxtest::ReadBytes(file.path());
        kind.entry(bytes.data(), bytes.size());
    }
}

// Truncations and single-byte damage of every seed: the cheap part of what the fuzzers explore.
TEST_P(FuzzReplay, DamagedSeedsPassTheEntry)
{
    const TKind& kind = GetParam();
    for (const TSeed& seed : kind.seeds()) {
        SCOPED_TRACE(seed.name);
        // Spreads at most 64 positions over the seed: 6400 bytes give a step of 101, and fewer
        // than 64 bytes give 1, so each byte is hit. The + 1 keeps the step from being zero, which
        // would loop forever.
        const std::size_t step = seed.bytes.size() / 64 + 1;
        // Starts at a cut of 0, so the empty input is tried too.
        for (std::size_t cut = 0; cut < seed.bytes.size(); cut += step) kind.entry(seed.bytes.data(), cut);
        for (std::size_t at = 0; at < seed.bytes.size(); at += step) {
            std::vector<std::uint8_t> damaged = seed.bytes;
            // XOR with a nonzero value changes the byte whatever it was, and the fresh copy keeps
            // the damage to one byte at a time.
            damaged[at] ^= 0xA5;
            kind.entry(damaged.data(), damaged.size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, FuzzReplay,
                         ::testing::Values(TKind{"png", FuzzPngLoader, PngSeeds}, TKind{"ogg", FuzzOggLoader, OggSeeds},
                                           TKind{"map", FuzzTileMapReader, MapSeeds},
                                           TKind{"track", FuzzTrackDecoder, TrackSeeds}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
