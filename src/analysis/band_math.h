#pragma once
// The arithmetic shared by the reference and the vectorised band sums, so that both round alike.

#include <cmath>
#include <numbers>

namespace vx::analysis {

inline constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

inline float BandStep(int freq, float basefreqmultiplier) {
    return static_cast<float>(static_cast<double>(freq) * static_cast<double>(basefreqmultiplier));
}

inline float BandWeight(int freq) {
    return static_cast<float>(std::exp(static_cast<double>(freq) / 1000.0));
}

inline float BandAmplitude(float s, float c, float fsize, float weight) {
    const double ds = s;
    const double dc = c;
    return static_cast<float>(std::sqrt(ds * ds + dc * dc) / static_cast<double>(fsize) *
                              static_cast<double>(weight));
}

}  // namespace vx::analysis
