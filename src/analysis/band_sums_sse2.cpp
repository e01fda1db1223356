// The x86-64 baseline: needs no extra instruction set.
#include <emmintrin.h>
#include <sleef.h>

#include "analysis/band_kernels.h"
#include "analysis/band_sums.h"

namespace vx::analysis {
namespace {

struct TSse2 {
    using D = __m128d;
    static constexpr std::size_t W = 2;
    static D Load(const double* p) { return _mm_load_pd(p); }
    static D LoadUnaligned(const double* p) { return _mm_loadu_pd(p); }
    static void Store(double* p, D v) { _mm_store_pd(p, v); }
    static D Set1(double v) { return _mm_set1_pd(v); }
    static D Zero() { return _mm_setzero_pd(); }
    static D Add(D a, D b) { return _mm_add_pd(a, b); }
    static D Mul(D a, D b) { return _mm_mul_pd(a, b); }
    static D RoundToFloat(D v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }
    static void SinCos(D v, D& sine, D& cosine)
    {
        const Sleef___m128d_2 r = Sleef_sincosd2_u35sse2(v);
        sine = r.x;
        cosine = r.y;
    }
};

}  // namespace

void BandSumsSse2(std::span<const float> sdata, std::span<const int> freqs, float basefreqmultiplier,
                  float fsize, std::span<float> amps)
{
    // Only the spans' integer accessors are used here, which hold no vector instruction.
    BandSums<TSse2>(
        {sdata.data(), sdata.size(), freqs.data(), freqs.size(), basefreqmultiplier, fsize, amps.data()});
}

}  // namespace vx::analysis
