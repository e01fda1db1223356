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
template <class V>
void BandSums(std::span<const float> sdata, std::span<const int> freqs, float basefreqmultiplier,
              float fsize, std::span<float> amps) {
    using D = typename V::D;
    constexpr std::size_t W = V::W;
    const D radiansPerDegree = V::Set1(kRadiansPerDegree);
    const D one = V::Set1(1.0);
    for (std::size_t first = 0; first < freqs.size(); first += W) {
        const std::size_t lanes = std::min(W, freqs.size() - first);
        alignas(64) double steps[W] = {};
        for (std::size_t k = 0; k < lanes; ++k) steps[k] = BandStep(freqs[first + k], basefreqmultiplier);
        const D step = V::Load(steps);
        D c = V::Zero();
        D s = V::Zero();
        D i = V::Zero();
        for (const float value : sdata) {
            D sine;
            D cosine;
            V::SinCos(V::Mul(V::Mul(step, i), radiansPerDegree), sine, cosine);
            const D x = V::Set1(value);
            c = V::RoundToFloat(V::Add(c, V::Mul(V::RoundToFloat(cosine), x)));
            s = V::RoundToFloat(V::Add(s, V::Mul(sine, x)));
            i = V::Add(i, one);
        }
        alignas(64) double cs[W];
        alignas(64) double ss[W];
        V::Store(cs, c);
        V::Store(ss, s);
        for (std::size_t k = 0; k < lanes; ++k)
            amps[first + k] = BandAmplitude(static_cast<float>(ss[k]), static_cast<float>(cs[k]), fsize,
                                            BandWeight(freqs[first + k]));
    }
}

}  // namespace
}  // namespace vx::analysis
