// Compiled with -mavx512f.
#include <immintrin.h>
#include <sleef.h>

#include "analysis/band_kernels.h"
#include "analysis/band_sums.h"

namespace vx::analysis {
namespace {

struct TAvx512 {
    using D = __m512d;
    static constexpr std::size_t W = 8;
    static D Load(const double* p) { return _mm512_load_pd(p); }
    static D LoadUnaligned(const double* p) { return _mm512_loadu_pd(p); }
    static void Store(double* p, D v) { _mm512_store_pd(p, v); }
    static D Set1(double v) { return _mm512_set1_pd(v); }
    static D Zero() { return _mm512_setzero_pd(); }
    static D Add(D a, D b) { return _mm512_add_pd(a, b); }
    static D Mul(D a, D b) { return _mm512_mul_pd(a, b); }
    // The zero-masked forms with a full mask are the plain conversions; they spare GCC 12 a false
    // "uninitialized" warning in its header.
    static D RoundToFloat(D v) { return _mm512_maskz_cvtps_pd(0xFF, _mm512_maskz_cvtpd_ps(0xFF, v)); }
    static void SinCos(D v, D& sine, D& cosine)
    {
        const Sleef___m512d_2 r = Sleef_sincosd8_u35avx512f(v);
        sine = r.x;
        cosine = r.y;
    }
};

}  // namespace

void BandSumsAvx512(std::span<const float> sdata, std::span<const int> freqs, float basefreqmultiplier,
                    float fsize, std::span<float> amps)
{
    // Only the spans' integer accessors are used here, which hold no vector instruction.
    BandSums<TAvx512>(
        {sdata.data(), sdata.size(), freqs.data(), freqs.size(), basefreqmultiplier, fsize, amps.data()});
}

}  // namespace vx::analysis
