// One display frame's worth of a track (882 frames at 44100 Hz) decoded and brought to 44100 Hz
// stereo, for each format: a 20 s track at 48000 Hz stereo (the usual rate that needs resampling)
// and, for WAV, at 44100 Hz (none). Lossy tracks need ffmpeg on PATH; without it they are skipped.
#include <benchmark/benchmark.h>

#include "platform/audio/track_decoder.h"
#include "support/track_files.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>

namespace {

using namespace vxtest;

constexpr long long FRAMES_PER_DISPLAY_FRAME = TRACK_HERTZ / 50;

std::string BenchTrack(TTrackFormat format, int hertz)
{
    const auto dir = std::filesystem::temp_directory_path() / ("vx-decoder-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / ("track_" + std::to_string(hertz) + "." + ExtensionOf(format))).string();
    if (std::filesystem::exists(path)) return path;
    // Music-like: a few tones that move, and some noise.
    const TSignal music = [](int c, double t) {
        const double f = 220 * (1 + 0.5 * std::sin(t * 0.7 + c));
        return 0.3 * std::sin(2 * std::numbers::pi * f * t) + 0.2 * std::sin(2 * std::numbers::pi * 3 * f * t) +
               0.05 * std::sin(12345.678 * t * t);
    };
    if (!WriteTrack(path, {.format = format, .hertz = hertz, .channels = 2, .seconds = 20.0}, music).empty()) return {};
    return path;
}

void BM_DecodeDisplayFrame(benchmark::State& state, TTrackFormat format, int hertz)
{
    const std::string path = BenchTrack(format, hertz);
    if (path.empty()) return state.SkipWithError("no encoder for the format");
    std::string error;
    auto decoder = TTrackDecoder::Open(path, error);
    if (!decoder) return state.SkipWithError(error.c_str());
    std::vector<std::int16_t> block(2 * FRAMES_PER_DISPLAY_FRAME);
    for (auto _ : state) {
        long long got = decoder->Read(block.data(), FRAMES_PER_DISPLAY_FRAME);
        if (got < FRAMES_PER_DISPLAY_FRAME) {
            state.PauseTiming();
            decoder->Seek(0);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * FRAMES_PER_DISPLAY_FRAME);
}

BENCHMARK_CAPTURE(BM_DecodeDisplayFrame, wav_44100, TTrackFormat::WAV, 44100)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeDisplayFrame, wav_48000, TTrackFormat::WAV, 48000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeDisplayFrame, flac_48000, TTrackFormat::FLAC, 48000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeDisplayFrame, ogg_48000, TTrackFormat::OGG, 48000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeDisplayFrame, opus_48000, TTrackFormat::OPUS, 48000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeDisplayFrame, mp3_48000, TTrackFormat::MP3, 48000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeDisplayFrame, mp3_44100, TTrackFormat::MP3, 44100)->Unit(benchmark::kMicrosecond);

}  // namespace
