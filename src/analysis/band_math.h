#pragma once
// The arithmetic shared by the reference and the vectorised band sums, so that both round alike.
// Defined out of line in a baseline translation unit: the kernels are compiled for wider
// instruction sets, and an inline copy built there could be the one the linker keeps.

#include "platform/system/degrees.h"

namespace vx::analysis {

// Phase advance per frame in degrees, rounded to single precision.
float BandStep(int freq, float basefreqmultiplier);
// e^(f / 1000), rounded to single precision.
float BandWeight(int freq);
// sqrt(S² + C²) / fsize × weight in double precision.
float BandAmplitude(float s, float c, float fsize, float weight);

}  // namespace vx::analysis
