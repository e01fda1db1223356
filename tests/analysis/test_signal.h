#pragma once
// Deterministic test material for the band analyser: the demo's 44 bands, music-like stereo
// 16-bit audio (tones, beats and noise) and white noise.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "platform/audio/audio_sample.h"
#include "support/builders.h"

namespace vx::test {

// 50, 70, ..., 910 Hz.
inline const std::vector<int> kBands = [] {
    std::vector<int> bands;
    for (int i = 0; i < 44; ++i) bands.push_back(50 + 20 * i);
    return bands;
}();

inline void PutLE16(std::vector<std::uint8_t>& bytes, double value) {
    const auto v =
        static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0, 32767.0 / 32768.0) * 32768.0));
    bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// A few seconds of stereo 16-bit LE at 44.1 kHz: bass and chord tones whose loudness swells,
// a decaying beat every half second and a little noise, different in each channel.
inline std::shared_ptr<TAudioSample> MakeMusicLike(int seconds = 4, unsigned seed = 81) {
    constexpr int kHertz = 44100;
    const int length = seconds * kHertz;
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.02);
    const double tones[] = {55.0, 110.0, 164.8, 220.0, 277.2, 329.6, 440.0, 659.3, 880.0};
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(length) * 4);
    for (int n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) / kHertz;
        double left = 0.0;
        double right = 0.0;
        for (std::size_t k = 0; k < std::size(tones); ++k) {
            const double swell = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * (0.3 + 0.1 * k) * t);
            const double tone = std::sin(2.0 * std::numbers::pi * tones[k] * t + k);
            left += 0.07 * swell * tone;
            right += 0.07 * (1.0 - swell) * tone;
        }
        const double beatTime = std::fmod(t, 0.5);
        const double beat =
            0.4 * std::exp(-beatTime * 12.0) * std::sin(2.0 * std::numbers::pi * 60.0 * beatTime);
        PutLE16(bytes, left + beat + noise(rng));
        PutLE16(bytes, right + beat + noise(rng));
    }
    return vxtest::MakeSample(SF_STEREO16LE, kHertz, length, std::move(bytes));
}

// Uniform white noise over the full 16-bit range, stereo LE at 44.1 kHz.
inline std::shared_ptr<TAudioSample> MakeWhiteNoise(int length, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length) * 4);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng() & 0xFF);
    return vxtest::MakeSample(SF_STEREO16LE, 44100, length, std::move(bytes));
}

}  // namespace vx::test
