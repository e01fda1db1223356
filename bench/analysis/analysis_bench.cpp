// One display frame of the demo's analysis: both channels, 44 bands, 1024-frame windows.
#include <benchmark/benchmark.h>

#include <vector>

#include "analysis/band_kernels.h"
#include "analysis/freq_amps.h"
#include "analysis/test_signal.h"

namespace {

// 44100 / 50 gives 882 frames per step, so consecutive 1024-frame windows overlap by 142 frames.
constexpr int kFramesPerDisplayFrame = 44100 / 50;

struct TDemoAnalysers {
    TFreqAmps left;
    TFreqAmps right;
    int position = 0;

    // Both analysers read the same sample, the left one channel 0 and the right one channel 1.
    TDemoAnalysers() {
        auto sample = vx::test::MakeMusicLike();
        left.Init(sample, 0, vx::test::kBands, 1024);
        right.Init(sample, 1, vx::test::kBands, 1024);
    }
};

template <class Update>
void RunDisplayFrames(benchmark::State& state, Update update) {
    TDemoAnalysers demo;
    for (auto _ : state) {
        update(demo.left, demo.position);
        update(demo.right, demo.position);
        benchmark::DoNotOptimize(demo.left.peakamp);
        benchmark::DoNotOptimize(demo.right.peakamp);
        // The position moves only after both channels have used it. Nothing wraps it here, since
        // FillWindow reduces it modulo the sample length.
        demo.position += kFramesPerDisplayFrame;
    }
}

void BM_UpdateReference(benchmark::State& state) {
    RunDisplayFrames(state, [](TFreqAmps& fa, int position) { fa.UpdateReference(position); });
}
BENCHMARK(BM_UpdateReference)->Unit(benchmark::kMicrosecond);

void BM_Update(benchmark::State& state) {
    RunDisplayFrames(state, [](TFreqAmps& fa, int position) { fa.Update(position); });
}
BENCHMARK(BM_Update)->Unit(benchmark::kMicrosecond);

// Each vector kernel on its own, for both channels' windows, without the window fill.
void BM_BandSums(benchmark::State& state) {
    // The benchmark argument is an index into BandKernels(), matching the range registered below.
    const auto& kernel = vx::analysis::BandKernels()[static_cast<std::size_t>(state.range(0))];
    // This test has to precede the first run call, because a kernel built for a missing
    // instruction set would fault.
    if (!kernel.supported()) {
        state.SkipWithError("not supported by this processor");
        return;
    }
    state.SetLabel(kernel.name);
    TDemoAnalysers demo;
    // One reference pass fills sdata for each channel. The timed loop then reuses those windows,
    // so only the band sums are measured.
    demo.left.UpdateReference(0);
    demo.right.UpdateReference(0);
    for (auto _ : state) {
        for (TFreqAmps* fa : {&demo.left, &demo.right})
            kernel.run(fa->sdata, fa->freqs, fa->basefreqmultiplier, fa->fsize, fa->amps);
        benchmark::DoNotOptimize(demo.left.amps.data());
        benchmark::DoNotOptimize(demo.right.amps.data());
    }
}
// A build without vector kernels has none to measure.
const bool bandSumsRegistered = [] {
    // With three kernels the arguments are 0, 1 and 2; with none, the range would end at -1, so
    // registration is skipped.
    const int kernels = static_cast<int>(vx::analysis::BandKernels().size());
    if (kernels > 0)
        benchmark::RegisterBenchmark("BM_BandSums", BM_BandSums)
            ->DenseRange(0, kernels - 1)
            ->Unit(benchmark::kMicrosecond);
    return kernels > 0;
}();

}  // namespace
