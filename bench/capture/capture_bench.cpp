// What a capture spends: skipping 5000 frames without drawing against drawing and reading back 300,
// on the real media and the machine's OpenGL (headless unless SDL_VIDEODRIVER says otherwise).
#include <benchmark/benchmark.h>

#include "demo/demo.h"
#include "platform/graphics/gl_driver.h"
#include "platform/graphics/graphics.h"
#include "platform/system/process.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

// The demo started once for all runs; frames go on from where the previous run left them.
struct TBenchDemo {
    TDemo demo;
    long long frame = 0;

    int NextPosition()
    {
        const TAudioSample& music = *demo.musicSample;
        return static_cast<int>(frame++ * music.hertz / FRAME_RATE % music.length);
    }
};

void SeekFrames(benchmark::State& state, TBenchDemo& bench)
{
    for (auto _ : state) {
        for (long long i = 0; i < state.range(0); ++i) bench.demo.Step(bench.NextPosition());
        benchmark::DoNotOptimize(bench.demo.beatClock);
    }
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
}

void RenderFrames(benchmark::State& state, TBenchDemo& bench)
{
    std::vector<unsigned char> rgb;
    int width = 0, height = 0;
    for (auto _ : state) {
        for (long long i = 0; i < state.range(0); ++i) {
            bench.demo.Frame(bench.NextPosition());
            if (!ReadBackRGB(rgb, width, height)) state.SkipWithError("cannot read the frame back");
        }
    }
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv)
{
    SetUpProcess();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    // The demo reads media/ relative to the working folder, as the live program does.
    std::filesystem::current_path(VX_SOURCE_DIR_PATH);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    TBenchDemo started;
    std::string error;
    if (!started.demo.Startup(TDemoOptions::Headless(), error)) {
        std::fprintf(stderr, "capture_bench: %s\n", error.c_str());
        return 1;
    }
    benchmark::RegisterBenchmark("BM_SeekFrames", [&](benchmark::State& s) { SeekFrames(s, started); })
        ->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_RenderFrames", [&](benchmark::State& s) { RenderFrames(s, started); })
        ->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseGraphics();
    return 0;
}
