/*
 * Computes a band's phase step, weight and final amplitude, working in double and rounding to
 * float only on return. At 44100 Hz, a 441 Hz band advances about 3.6 degrees per frame.
 */
#include "analysis/band_math.h"

#include <cmath>

namespace vx::analysis {

float BandStep(int freq, float basefreqmultiplier)
{
    return static_cast<float>(static_cast<double>(freq) * static_cast<double>(basefreqmultiplier));
}

float BandWeight(int freq)
{
    return static_cast<float>(std::exp(static_cast<double>(freq) / 1000.0));
}

float BandAmplitude(float s, float c, float fsize, float weight)
{
    const double ds = s;
    const double dc = c;
    return static_cast<float>(std::sqrt(ds * ds + dc * dc) / static_cast<double>(fsize) *
                              static_cast<double>(weight));
}

}  // namespace vx::analysis
