#pragma once
// The band sums written once over a vector type V; each kernel translation unit instantiates it
// with its own instruction set. Internal linkage keeps every instantiation in its own unit.

#include <algorithm>
#include <cstddef>
#include <span>

#include "analysis/band_math.h"

namespace vx::analysis {
namespace {

// V provides: type D (W doubles), W, Load, Store, Set1, Zero, Add, Mul, RoundToFloat, SinCos.
//
// Every running sum is rounded to single precision after each addition, so one band's sums form
// a chain of dependent steps. To keep the processor busy, a block of up to G vectors of bands
// advances together: the sines and cosines of a short run of frames are evaluated first, then
// all the block's sums take those frames in order, their chains interleaved.
template <class V, std::size_t G>
class TBandBlock {
public:
    using D = typename V::D;
    static constexpr std::size_t W = V::W;
    static constexpr std::size_t kBands = G * W;
    static constexpr std::size_t kFrames = 16;

    TBandBlock(std::span<const int> freqs, float basefreqmultiplier) : vectors_((freqs.size() + W - 1) / W) {
        alignas(64) double steps[kBands] = {};
        for (std::size_t b = 0; b < freqs.size(); ++b) steps[b] = BandStep(freqs[b], basefreqmultiplier);
        for (std::size_t g = 0; g < vectors_; ++g) {
            step_[g] = V::Load(steps + g * W);
            c_[g] = V::Zero();
            s_[g] = V::Zero();
        }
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
        for (std::size_t g = 0; g < vectors_; ++g) {
            V::Store(cs + g * W, c_[g]);
            V::Store(ss + g * W, s_[g]);
        }
        for (std::size_t b = 0; b < freqs.size(); ++b)
            amps[b] = BandAmplitude(static_cast<float>(ss[b]), static_cast<float>(cs[b]), fsize, BandWeight(freqs[b]));
    }

private:
    void EvaluateAngles(std::size_t first, std::size_t frames) {
        const D radiansPerDegree = V::Set1(kRadiansPerDegree);
        for (std::size_t g = 0; g < vectors_; ++g) {
            for (std::size_t j = 0; j < frames; ++j) {
                const D i = V::Set1(static_cast<double>(first + j));
                V::SinCos(V::Mul(V::Mul(step_[g], i), radiansPerDegree), sine_[j][g], cosine_[j][g]);
            }
        }
    }

    void Accumulate(std::span<const float> values) {
        for (std::size_t j = 0; j < values.size(); ++j) {
            const D x = V::Set1(values[j]);
            for (std::size_t g = 0; g < vectors_; ++g) {
                c_[g] = V::RoundToFloat(V::Add(c_[g], V::Mul(V::RoundToFloat(cosine_[j][g]), x)));
                s_[g] = V::RoundToFloat(V::Add(s_[g], V::Mul(sine_[j][g], x)));
            }
        }
    }

    std::size_t vectors_;
    D step_[G];
    D c_[G];
    D s_[G];
    D sine_[kFrames][G];
    D cosine_[kFrames][G];
};

template <class V, std::size_t G>
void BandSums(std::span<const float> sdata, std::span<const int> freqs, float basefreqmultiplier,
              float fsize, std::span<float> amps) {
    constexpr std::size_t kBlock = TBandBlock<V, G>::kBands;
    for (std::size_t first = 0; first < freqs.size(); first += kBlock) {
        const std::size_t count = std::min(kBlock, freqs.size() - first);
        TBandBlock<V, G> block(freqs.subspan(first, count), basefreqmultiplier);
        block.Sum(sdata);
        block.Finish(freqs.subspan(first, count), fsize, amps.subspan(first, count));
    }
}

}  // namespace
}  // namespace vx::analysis
