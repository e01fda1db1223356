#pragma once
// The band analyser: one amplitude per band frequency in one channel of a decoded sample,
// over a window of frames, by direct single-frequency Fourier sums.

#include <memory>
#include <span>
#include <vector>

#include "platform/audio/audio_sample.h"

class TFreqAmps {
public:
    std::shared_ptr<const TAudioSample> sample;
    int channel = 0;
    int bps = 0;
    int cps = 0;
    int bpc = 0;
    int baseperiod = 0;
    float basefreqmultiplier = 0.0f;  // degrees of phase per frame at 1 Hz
    int size = 0;
    float fsize = 0.0f;
    std::vector<int> freqs;
    std::vector<float> amps;
    float peakamp = 0.0f;
    std::vector<float> sdata;
    float (*GetSampleValue)(const TFreqAmps&, int) = nullptr;

    // Throws std::invalid_argument (leaving the analyser unchanged) for a missing or empty
    // sample, a format outside 1 ... 6, a rate below 1 Hz, a negative channel or a size below 1.
    TFreqAmps& Init(std::shared_ptr<const TAudioSample> sample, int channel, std::span<const int> freqs,
                    int size);
    // Runs the vectorised band sums when the processor has them, else the reference.
    int Update(int position);
    // The plain scalar computation that every faster path must reproduce.
    int UpdateReference(int position);
    float BandFilter(int index);

    static float GetSampleValue8(const TFreqAmps& fa, int index);
    static float GetSampleValue16LE(const TFreqAmps& fa, int index);
    static float GetSampleValue16BE(const TFreqAmps& fa, int index);

private:
    void FillWindow(int position);
};
