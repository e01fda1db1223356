/*
 * Correlates a looped signal with fixed frequencies to tell how strongly it sounds there. The
 * constructor tabulates the waves once, PeakAmplitude multiplies a window by each row of the
 * tables, and ClockDrive repeats that for both channels at regular steps, so the costly
 * trigonometry stays out of the loops.
 */
#include "band_meter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace media {

BandMeter::BandMeter(int hertz)
    : cosTable(METER_BANDS * METER_WINDOW), sinTable(METER_BANDS * METER_WINDOW), weights(METER_BANDS)
{
    for (int b = 0; b < METER_BANDS; ++b) {
        const double f = 50.0 + 20.0 * b;
        weights[b] = std::exp(f / 1000.0);
        for (int i = 0; i < METER_WINDOW; ++i) {
            const double angle = 2.0 * std::numbers::pi * f * i / hertz;
            cosTable[b * METER_WINDOW + i] = std::cos(angle);
            sinTable[b * METER_WINDOW + i] = std::sin(angle);
        }
    }
}

double BandMeter::PeakAmplitude(std::span<const float> channel, std::size_t start) const
{
    std::vector<double> window(METER_WINDOW);
    // Wrapping lets a window near the end continue at the loop's start; the channel must not be
    // empty, as its size is the divisor.
    for (int i = 0; i < METER_WINDOW; ++i) window[i] = channel[(start + i) % channel.size()];
    double peak = 0.0;
    for (int b = 0; b < METER_BANDS; ++b) {
        double c = 0.0, s = 0.0;
        const double* ct = &cosTable[b * METER_WINDOW];
        const double* st = &sinTable[b * METER_WINDOW];
        for (int i = 0; i < METER_WINDOW; ++i) {
            c += ct[i] * window[i];
            s += st[i] * window[i];
        }
        // Cosine and sine sums together ignore phase. A full-scale tone on a band sums to about
        // 512, so it gives about 0.5 before weighting.
        peak = std::max(peak, std::sqrt(c * c + s * s) / METER_WINDOW * weights[b]);
    }
    return peak;
}

std::vector<double> ClockDrive(std::span<const float> left, std::span<const float> right, int hertz,
                               std::size_t stepFrames)
{
    const BandMeter meter(hertz);
    std::vector<double> drive;
    // stepFrames must be above zero, or start would never advance.
    for (std::size_t start = 0; start < left.size(); start += stepFrames) {
        const double l = meter.PeakAmplitude(left, start);
        const double r = meter.PeakAmplitude(right, start);
        drive.push_back(std::sqrt(l * l + r * r));
    }
    return drive;
}

}  // namespace media
