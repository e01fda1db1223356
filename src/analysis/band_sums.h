#pragma once
// The band sums written once over a vector type V; each kernel translation unit instantiates it
// with its own instruction set. Internal linkage keeps every instantiation in its own unit.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <span>

#include "analysis/band_math.h"

namespace vx::analysis {
namespace {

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

    TBandBlock(std::span<const int> freqs, float basefreqmultiplier) : bands_(freqs.size()) {
        for (std::size_t b = 0; b < bands_; ++b) steps_[b] = BandStep(freqs[b], basefreqmultiplier);
        std::fill(std::begin(c_), std::end(c_), V::Zero());
        std::fill(std::begin(s_), std::end(s_), V::Zero());
    }

    void Sum(std::span<const float> sdata) {
        for (std::size_t first = 0; first < sdata.size(); first += kFrames) {
            const std::size_t frames = std::min(kFrames, sdata.size() - first);
            EvaluateAngles(first, frames);
            Accumulate(sdata.subspan(first, frames));
        }
    }

    void Finish(std::span<const int> freqs, float fsize, std::span<float> amps) const {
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
    // Row j of the packed arrays holds frame first + j of every band, bands_ entries per row.
    void EvaluateAngles(std::size_t first, std::size_t frames) {
        const std::size_t used = frames * bands_;
        const std::size_t evaluated = (used + W - 1) / W * W;
        double* radians = radians_;
        for (std::size_t j = 0; j < frames; ++j) {
            const double i = static_cast<double>(first + j);
            for (std::size_t b = 0; b < bands_; ++b) {
                const double angle = steps_[b] * i;
                *radians++ = angle * kRadiansPerDegree;
            }
        }
        std::fill(radians_ + used, radians_ + evaluated, 0.0);
        for (std::size_t m = 0; m < evaluated; m += W) {
            D sine;
            D cosine;
            V::SinCos(V::Load(radians_ + m), sine, cosine);
            V::Store(sine_ + m, sine);
            V::Store(cosine_ + m, cosine);
        }
        // The last row's sums read up to kBands entries from its start, past the packed values.
        std::fill(sine_ + evaluated, sine_ + used + kBands, 0.0);
        std::fill(cosine_ + evaluated, cosine_ + used + kBands, 0.0);
    }

    // Runs all kVectors sums whatever the band count, so that the count is known when compiling
    // and the sums stay in registers; lanes past the last band sum values of no band and are
    // never read.
    void Accumulate(std::span<const float> values) {
        D c[kVectors];
        D s[kVectors];
        std::copy(std::begin(c_), std::end(c_), c);
        std::copy(std::begin(s_), std::end(s_), s);
        for (std::size_t j = 0; j < values.size(); ++j) {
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
        std::copy(std::begin(c), std::end(c), c_);
        std::copy(std::begin(s), std::end(s), s_);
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
void BandSums(std::span<const float> sdata, std::span<const int> freqs, float basefreqmultiplier, float fsize,
              std::span<float> amps) {
    constexpr std::size_t kBlock = TBandBlock<V>::kBands;
    for (std::size_t first = 0; first < freqs.size(); first += kBlock) {
        const std::size_t count = std::min(kBlock, freqs.size() - first);
        TBandBlock<V> block(freqs.subspan(first, count), basefreqmultiplier);
        block.Sum(sdata);
        block.Finish(freqs.subspan(first, count), fsize, amps.subspan(first, count));
    }
}

}  // namespace
}  // namespace vx::analysis
