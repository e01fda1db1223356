#pragma once
// The band sums written once over a vector type V; each kernel translation unit instantiates it
// with its own instruction set. Everything here has internal linkage and uses no library
// template: an inline function compiled in a wide-instruction unit could otherwise be the copy
// the linker keeps for the whole program, and fault on a processor without those instructions.

#include <cstddef>

#include "analysis/band_math.h"

namespace vx::analysis {
namespace {

// The window and the bands as plain pointers, taken from the caller's spans.
struct TBandJob {
    const float* sdata;
    std::size_t frames;
    const int* freqs;
    std::size_t bands;
    float basefreqmultiplier;
    float fsize;
    float* amps;
};

// V provides: type D (W doubles), W, Load, LoadUnaligned, Store, Set1, Zero, Add, Mul,
// RoundToFloat, SinCos.
//
// Every running sum is rounded to single precision after each addition, so one band's sums form
// a chain of dependent steps. To keep the processor busy, a block of bands advances together:
// the sines and cosines of a short run of frames are evaluated first, packed densely so that no
// lane is wasted on a band count that is no multiple of W, and then all the block's sums take
// those frames in order, lane k of sum vector g carrying band g × W + k.
template <class V>
class TBandBlock {
public:
    using D = typename V::D;
    static constexpr std::size_t W = V::W;
    static constexpr std::size_t kBands = 48;
    static constexpr std::size_t kVectors = kBands / W;
    static constexpr std::size_t kFrames = 16;
    static_assert(kBands % W == 0);

    TBandBlock(const int* freqs, std::size_t bands, float basefreqmultiplier) : bands_(bands)
    {
        for (std::size_t b = 0; b < bands_; ++b) steps_[b] = BandStep(freqs[b], basefreqmultiplier);
        for (std::size_t g = 0; g < kVectors; ++g) {
            c_[g] = V::Zero();
            s_[g] = V::Zero();
        }
    }

    void Sum(const float* sdata, std::size_t frames)
    {
        for (std::size_t first = 0; first < frames; first += kFrames) {
            const std::size_t run = frames - first < kFrames ? frames - first : kFrames;
            EvaluateAngles(first, run);
            Accumulate(sdata + first, run);
        }
    }

    void Finish(const int* freqs, float fsize, float* amps) const
    {
        alignas(64) double cs[kBands];
        alignas(64) double ss[kBands];
        for (std::size_t g = 0; g < kVectors; ++g) {
            V::Store(cs + g * W, c_[g]);
            V::Store(ss + g * W, s_[g]);
        }
        for (std::size_t b = 0; b < bands_; ++b)
            amps[b] = BandAmplitude(static_cast<float>(ss[b]), static_cast<float>(cs[b]), fsize,
                                    BandWeight(freqs[b]));
    }

private:
    static void Zero(double* from, double* to)
    {
        for (double* p = from; p < to; ++p) *p = 0.0;
    }

    // Row j of the packed arrays holds frame first + j of every band, bands_ entries per row.
    void EvaluateAngles(std::size_t first, std::size_t run)
    {
        const std::size_t used = run * bands_;
        const std::size_t evaluated = (used + W - 1) / W * W;
        double* radians = radians_;
        for (std::size_t j = 0; j < run; ++j) {
            const double i = static_cast<double>(first + j);
            for (std::size_t b = 0; b < bands_; ++b) {
                const double angle = steps_[b] * i;
                *radians++ = angle * RADIANS_PER_DEGREE;
            }
        }
        Zero(radians_ + used, radians_ + evaluated);
        for (std::size_t m = 0; m < evaluated; m += W) {
            D sine;
            D cosine;
            V::SinCos(V::Load(radians_ + m), sine, cosine);
            V::Store(sine_ + m, sine);
            V::Store(cosine_ + m, cosine);
        }
        // The last row's sums read up to kBands entries from its start, past the packed values.
        Zero(sine_ + evaluated, sine_ + used + kBands);
        Zero(cosine_ + evaluated, cosine_ + used + kBands);
    }

    // Runs all kVectors sums whatever the band count, so that the count is known when compiling
    // and the sums stay in registers; lanes past the last band sum values of no band and are
    // never read.
    void Accumulate(const float* values, std::size_t run)
    {
        D c[kVectors];
        D s[kVectors];
        for (std::size_t g = 0; g < kVectors; ++g) {
            c[g] = c_[g];
            s[g] = s_[g];
        }
        for (std::size_t j = 0; j < run; ++j) {
            const D x = V::Set1(values[j]);
            const double* sineRow = sine_ + j * bands_;
            const double* cosineRow = cosine_ + j * bands_;
            for (std::size_t g = 0; g < kVectors; ++g) {
                const D cosine = V::RoundToFloat(V::LoadUnaligned(cosineRow + g * W));
                const D sine = V::LoadUnaligned(sineRow + g * W);
                c[g] = V::RoundToFloat(V::Add(c[g], V::Mul(cosine, x)));
                s[g] = V::RoundToFloat(V::Add(s[g], V::Mul(sine, x)));
            }
        }
        for (std::size_t g = 0; g < kVectors; ++g) {
            c_[g] = c[g];
            s_[g] = s[g];
        }
    }

    static constexpr std::size_t kPacked = (kFrames + 1) * kBands;

    std::size_t bands_;
    double steps_[kBands];
    D c_[kVectors];
    D s_[kVectors];
    alignas(64) double radians_[kPacked];
    alignas(64) double sine_[kPacked];
    alignas(64) double cosine_[kPacked];
};

template <class V>
void BandSums(const TBandJob& job)
{
    constexpr std::size_t kBlock = TBandBlock<V>::kBands;
    for (std::size_t first = 0; first < job.bands; first += kBlock) {
        const std::size_t count = job.bands - first < kBlock ? job.bands - first : kBlock;
        TBandBlock<V> block(job.freqs + first, count, job.basefreqmultiplier);
        block.Sum(job.sdata, job.frames);
        block.Finish(job.freqs + first, job.fsize, job.amps + first);
    }
}

}  // namespace
}  // namespace vx::analysis
