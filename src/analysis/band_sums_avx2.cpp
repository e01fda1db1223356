// Compiled with -mavx2 -mfma.
#include <immintrin.h>
#include <sleef.h>

#include "analysis/band_kernels.h"
#include "analysis/band_sums.h"

namespace vx::analysis {
namespace {

// Supplies TBandBlock with vectors of four doubles, so its 48 bands take 12 sum vectors.
struct TAvx2 {
    using D = __m256d;
    static constexpr std::size_t W = 4;
    // Load and Store need 32-byte alignment, which the 64-byte aligned arrays meet at multiples of
    // W. Packed rows start at any multiple of the band count and need LoadUnaligned.
    static D Load(const double* p) { return _mm256_load_pd(p); }
    static D LoadUnaligned(const double* p) { return _mm256_loadu_pd(p); }
    static void Store(double* p, D v) { _mm256_store_pd(p, v); }
    static D Set1(double v) { return _mm256_set1_pd(v); }
    static D Zero() { return _mm256_setzero_pd(); }
    static D Add(D a, D b) { return _mm256_add_pd(a, b); }
    static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
    // Narrowing to four floats and widening again leaves single-precision values in double lanes,
    // matching the float casts in TFreqAmps::BandFilter.
    static D RoundToFloat(D v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }
    static void SinCos(D v, D& sine, D& cosine)
    {
        // Sleef returns the sine in x and the cosine in y.
        const Sleef___m256d_2 r = Sleef_sincosd4_u35avx2(v);
        sine = r.x;
        cosine = r.y;
    }
};

}  // namespace

void BandSumsAvx2(std::span<const float> sdata, std::span<const int> freqs, float basefreqmultiplier,
                  float fsize, std::span<float> amps)
{
    // Only the spans' integer accessors are used here, which hold no vector instruction.
    BandSums<TAvx2>(
        {sdata.data(), sdata.size(), freqs.data(), freqs.size(), basefreqmultiplier, fsize, amps.data()});
}

}  // namespace vx::analysis
