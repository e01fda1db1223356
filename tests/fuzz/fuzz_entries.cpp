/*
 * Each entry hands one block of arbitrary bytes to a reader and holds the outcome against that
 * reader's contract. Refusing the input is fine for the PNG, OGG and track readers as long as they
 * give a reason; the tile map reader has no refusal, so its result is checked for whatever bytes
 * came in. A broken rule goes through Require, which ends the process. The sound and track entries
 * also go on using what they opened, so the code behind the first call is exercised too.
 */
#include "fuzz/fuzz_entries.h"

#include "analysis/freq_amps.h"
#include "platform/audio/sample_loader.h"
#include "platform/audio/track_decoder.h"
#include "platform/graphics/image.h"
#include "platform/system/stream.h"
#include "tilelogo/tile_map.h"

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A broken promise is a finding: abort so that the fuzzer keeps the input.
void Require(bool holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

// Evenly spaced frequencies for the analysers: 50 for i = 0, 70 for i = 1, up to 50 + 20 * 43 =
// 910 for i = 43.
std::array<int, 44> Bands()
{
    std::array<int, 44> freqs{};
    for (int i = 0; i < 44; ++i) freqs[i] = 50 + 20 * i;
    return freqs;
}

}  // namespace

void FuzzPngLoader(const std::uint8_t* data, std::size_t size)
{
    std::string reason;
    const auto image = LoadImageFromMemory(data, size, -1, &reason);
    if (!image) {
        Require(!reason.empty(), "a refused PNG says why");
        return;
    }
    Require(image->width > 0 && image->height > 0, "a loaded image has pixels");
    // The cast comes first so that the whole product is computed in size_t; a large width times
    // height could overflow int. A 16 x 16 image must hold 1024 bytes.
    Require(image->pixels.size() == std::size_t(image->width) * image->height * 4, "RGBA8 of width x height");
}

void FuzzOggLoader(const std::uint8_t* data, std::size_t size)
{
    std::string reason;
    const auto sample = LoadAudioSampleFromMemory(data, size, &reason);
    if (!sample) {
        Require(!reason.empty(), "a refused OGG says why");
        return;
    }
    Require(sample->format == SF_MONO16LE || sample->format == SF_STEREO16LE, "16-bit LE mono or stereo");
    Require(sample->length > 0 && sample->hertz > 0, "a loaded sample has frames and a rate");
    Require(sample->samples.size() == std::size_t(sample->length) * BytesPerFrame(sample->format),
            "length frames of PCM bytes");
    // The analysers then read any window of it, also at the ends of the int range; a short
    // window keeps the fuzzer on the decoder, and still wraps around samples shorter than it.
    const auto freqs = Bands();
    // Both channels are asked for whatever the format, so a mono sample is analysed with channel 1
    // as well.
    for (int channel : {0, 1}) {
        TFreqAmps bands;
        bands.Init(sample, channel, freqs, 64);
        for (int position : {0, sample->length - 1, INT_MAX, INT_MIN}) bands.Update(position);
    }
}

void FuzzTileMapReader(const std::uint8_t* data, std::size_t size)
{
    const std::vector<float> left(TTileMap::WIDTH, 0.5f);
    const std::vector<float> right(TTileMap::WIDTH, 0.25f);
    auto stream = TStream::FromBytes(std::vector<std::uint8_t>(data, data + size));
    TTileMap map;
    map.Init(*stream, left, right);
    Require(map.tiles.size() <= std::size_t(TTileMap::WIDTH) * TTileMap::HEIGHT, "at most 44 x 6 tiles");
    for (const TTile& tile : map.tiles) {
        Require(tile.ix >= 0 && tile.ix < TTileMap::WIDTH && tile.iy >= 0 && tile.iy < TTileMap::HEIGHT,
                "every tile inside the map");
        Require(tile.listensIdx == tile.ix, "a tile follows the band of its column");
    }
}

void FuzzTrackDecoder(const std::uint8_t* data, std::size_t size)
{
    std::string error;
    const auto decoder = TTrackDecoder::OpenMemory({data, size}, "fuzz.track", error);
    if (!decoder) {
        Require(error.find("\"fuzz.track\"") != std::string::npos, "a refused track is named");
        return;
    }
    Require(decoder->Length() >= -1, "a length or -1");
    (void)decoder->Name();
    // A few seconds at most, so that the fuzzer stays on the decoder; then a seek and a read.
    std::vector<std::int16_t> block(2 * 4096);
    // Counts frames, not values: the block has room for 4096 stereo frames. 32 full reads come to
    // 131072 frames, about three seconds at 44100 Hz.
    long long total = 0;
    for (int reads = 0; reads < 32; ++reads) {
        const long long got = decoder->Read(block.data(), 4096);
        Require(got >= -1 && got <= 4096, "a read gives at most the frames asked for");
        if (got == -1) {
            Require(!decoder->Error().empty(), "a broken track says why");
            // The error has to stick: even a request for a single frame must fail again.
            Require(decoder->Read(block.data(), 1) == -1, "a broken track stays broken");
            return;
        }
        // Zero frames is the end of the track, not an error, so the seek below is still tried.
        if (got == 0) break;
        total += got;
    }
    // Aims at the middle of what was read: after 20480 frames it seeks to 10240. A decoder may
    // decline to seek, and then nothing more is checked.
    if (decoder->Seek(total / 2)) {
        const long long got = decoder->Read(block.data(), 4096);
        Require(got >= -1 && got <= 4096, "a read after a seek gives at most the frames asked for");
    }
}
