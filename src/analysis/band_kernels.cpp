/*
 * Lists the vector kernels built in, each paired with a run-time processor check, and picks the
 * one to use. A nullptr choice sends TFreqAmps::Update down its scalar path.
 */
#include "analysis/band_kernels.h"

namespace vx::analysis {

namespace {

#if defined(VX_BAND_KERNELS)
bool HasSse2()
{
    return __builtin_cpu_supports("sse2");
}
bool HasAvx2()
{
    // Both features are tested because the AVX2 unit is compiled with -mavx2 and -mfma.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
bool HasAvx512()
{
    return __builtin_cpu_supports("avx512f");
}

// WidestSupported takes the first supported entry, so wider kernels must stay ahead of narrower
// ones.
const TBandKernel kKernels[] = {
    {"avx512f", &BandSumsAvx512, &HasAvx512},
    {"avx2", &BandSumsAvx2, &HasAvx2},
    {"sse2", &BandSumsSse2, &HasSse2},
};
#endif

TBandSums WidestSupported()
{
    for (const TBandKernel& kernel : BandKernels())
        if (kernel.supported()) return kernel.run;
    return nullptr;
}

}  // namespace

std::span<const TBandKernel> BandKernels()
{
#if defined(VX_BAND_KERNELS)
    return kKernels;
#else
    return {};
#endif
}

TBandSums SelectedBandSums()
{
    static const TBandSums selected = WidestSupported();
    return selected;
}

}  // namespace vx::analysis
