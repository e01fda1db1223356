#pragma once
// What the demo's band analyser will read from the music: per channel, the strongest of the 44
// bands 50 ... 910 Hz over 1024 frames, by a direct unwindowed Fourier sum weighted by e^(f/1000).

#include <span>
#include <vector>

namespace media {

inline constexpr int METER_BANDS = 44;
inline constexpr int METER_WINDOW = 1024;
inline constexpr double CLOCK_THRESHOLD = 0.215;  // the animation clock moves above this

class BandMeter {
public:
    explicit BandMeter(int hertz);
    // Largest band amplitude of the window starting at frame start, wrapping around the loop.
    double PeakAmplitude(std::span<const float> channel, std::size_t start) const;

private:
    std::vector<double> cosTable, sinTable;  // METER_BANDS rows of METER_WINDOW entries
    std::vector<double> weights;
};

// √(L² + R²) of the two channels' peak amplitudes, every stepFrames frames.
std::vector<double> ClockDrive(std::span<const float> left, std::span<const float> right, int hertz,
                               std::size_t stepFrames);

}  // namespace media
