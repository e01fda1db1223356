#pragma once
// Vectorised band sums: lane k of a vector carries band k through the whole window, so each
// band keeps its own sequential single-precision sums and rounds exactly like the reference.

#include <span>

namespace vx::analysis {

// Writes amps[b] for every band b of freqs over the window sdata.
using TBandSums = void (*)(std::span<const float> sdata, std::span<const int> freqs, float basefreqmultiplier,
                           float fsize, std::span<float> amps);

struct TBandKernel {
    const char* name;
    TBandSums run;
    bool (*supported)();
};

// Every kernel built into this program, widest first.
std::span<const TBandKernel> BandKernels();
// The widest kernel the processor runs, or nullptr for the scalar reference. Decided once per
// process.
TBandSums SelectedBandSums();

void BandSumsSse2(std::span<const float> sdata, std::span<const int> freqs, float basefreqmultiplier,
                  float fsize, std::span<float> amps);
void BandSumsAvx2(std::span<const float> sdata, std::span<const int> freqs, float basefreqmultiplier,
                  float fsize, std::span<float> amps);
void BandSumsAvx512(std::span<const float> sdata, std::span<const int> freqs, float basefreqmultiplier,
                    float fsize, std::span<float> amps);

}  // namespace vx::analysis
