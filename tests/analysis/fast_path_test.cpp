/*
 * Checks the vector band kernels against the scalar reference, band by band. The agreement tests
 * gather bit-identical counts and the largest relative difference over many windows of one sample,
 * then hold each kernel to limits on both. The other tests cover odd band counts, writes past the
 * output, and Update() against UpdateReference(). Kernels that the processor does not support are
 * left out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/band_kernels.h"
#include "analysis/freq_amps.h"
#include "analysis/test_signal.h"
#include "platform/audio/sample_loader.h"

namespace {

using vx::test::kBands;

// Running totals for one kernel. The identical bands are counted apart from the largest
// difference, so that rare rounding differences and one large error are both seen.
struct Agreement {
    long bands = 0;
    long identical = 0;
    double maxRelative = 0.0;

    void Add(float reference, float fast) {
        ++bands;
        // Compares the bits, not the values, so +0 and -0 count as different.
        if (std::memcmp(&reference, &fast, sizeof reference) == 0) {
            ++identical;
            return;
        }
        const double scale = std::max(std::fabs(double(reference)), std::fabs(double(fast)));
        // For +0 against -0 the quotient is NaN; std::max keeps its first argument then, so the
        // maximum stays a number.
        maxRelative = std::max(maxRelative, std::fabs(double(reference) - double(fast)) / scale);
    }
};

// Runs the reference over `windows` windows spread through both channels of the sample and
// every supported kernel over the same windows.
std::vector<Agreement> Compare(const std::shared_ptr<const TAudioSample>& sample, int windows,
                               const std::vector<const vx::analysis::TBandKernel*>& kernels) {
    std::vector<Agreement> result(kernels.size());
    TFreqAmps channels[2];
    channels[0].Init(sample, 0, kBands, 1024);
    channels[1].Init(sample, 1, kBands, 1024);
    std::vector<float> fast(kBands.size());
    // The windows alternate between the channels, so each channel gets half of them. For a length
    // of 200000 and 1000 windows the stride is 199999 / 500 = 399, and window 10 starts at 5 * 399
    // + 3 = 1998 in channel 0. The inner max prevents a division by zero for fewer than two
    // windows, the outer one a stride of 0 for a short sample.
    const int stride = std::max(1, (sample->length - 1) / std::max(1, windows / 2));
    for (int w = 0; w < windows; ++w) {
        TFreqAmps& fa = channels[w % 2];
        // This must come before the kernels: they read the sdata it leaves, and its amps are what
        // they are compared with.
        fa.UpdateReference((w / 2) * stride + w % 7);
        for (std::size_t k = 0; k < kernels.size(); ++k) {
            kernels[k]->run(fa.sdata, fa.freqs, fa.basefreqmultiplier, fa.fsize, fast);
            for (std::size_t b = 0; b < fast.size(); ++b) result[k].Add(fa.amps[b], fast[b]);
        }
    }
    return result;
}

std::vector<const vx::analysis::TBandKernel*> SupportedKernels() {
    std::vector<const vx::analysis::TBandKernel*> kernels;
    // The pointers lead into the list that BandKernels() gives, so they are valid only as long as
    // that list is.
    for (const auto& kernel : vx::analysis::BandKernels())
        if (kernel.supported()) kernels.push_back(&kernel);
    return kernels;
}

void ExpectAgreement(const std::shared_ptr<const TAudioSample>& sample, int windows) {
    const auto kernels = SupportedKernels();
    // GTEST_SKIP returns from this helper only, so a test has to call the helper as its last
    // statement.
    if (kernels.empty()) GTEST_SKIP() << "no vector kernel for this processor";
    const auto agreement = Compare(sample, windows, kernels);
    for (std::size_t k = 0; k < kernels.size(); ++k) {
        const Agreement& a = agreement[k];
        const double rate = double(a.identical) / double(a.bands);
        testing::Test::RecordProperty(std::string(kernels[k]->name) + "_identical", std::to_string(rate));
        std::printf("%s: %ld of %ld bands identical (%.5f%%), max relative difference %.3g\n",
                    kernels[k]->name, a.identical, a.bands, 100.0 * rate, a.maxRelative);
        // At most one band in a thousand may differ in its bits, and none by more than a millionth
        // of its value, some 8 to 17 steps of a float.
        EXPECT_GE(rate, 0.999) << kernels[k]->name;
        EXPECT_LE(a.maxRelative, 1e-6) << kernels[k]->name;
    }
}

TEST(FreqAmpsFastPath, MatchesTheReferenceOnMusic) { ExpectAgreement(vx::test::MakeMusicLike(), 1000); }

TEST(FreqAmpsFastPath, MatchesTheReferenceOnWhiteNoise) {
    ExpectAgreement(vx::test::MakeWhiteNoise(200000), 1000);
}

TEST(FreqAmpsFastPath, MatchesTheReferenceOnTheDemoMusic) {
    const std::filesystem::path path = "media/Quillfen - kyx81.ogg";
    // A missing file skips the test, but one that is there and does not load fails it.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not there yet";
    std::string reason;
    auto sample = LoadAudioSample(path.string(), &reason);
    ASSERT_TRUE(sample) << reason;
    ExpectAgreement(sample, 1000);
}

TEST(FreqAmpsFastPath, KernelsHandleBandCountsThatAreNoMultipleOfTheirWidth) {
    auto sample = vx::test::MakeMusicLike(1);
    // 3, 5, 9 and 17 leave one band over after full vectors of 2, 4, 8 and 16; 1 is less than any
    // vector, and 0 must write nothing. kBands needs at least 17 entries for this.
    for (const std::size_t count : {0u, 1u, 3u, 5u, 9u, 17u}) {
        const std::vector<int> bands(kBands.begin(), kBands.begin() + count);
        TFreqAmps fa;
        fa.Init(sample, 0, bands, 512);
        fa.UpdateReference(1234);
        for (const auto* kernel : SupportedKernels()) {
            SCOPED_TRACE(testing::Message() << kernel->name << ", " << count << " bands");
            // One element more than the kernel is given: it must still hold -7 afterwards. A band
            // that the kernel skips keeps -7 too and fails the comparison.
            std::vector<float> fast(count + 1, -7.0f);
            kernel->run(fa.sdata, fa.freqs, fa.basefreqmultiplier, fa.fsize, std::span(fast).first(count));
            // The tolerance is relative, so a reference of 0 has to be met exactly.
            for (std::size_t b = 0; b < count; ++b) EXPECT_NEAR(fast[b], fa.amps[b], 1e-6 * fa.amps[b]);
            EXPECT_EQ(fast[count], -7.0f) << "wrote past the last band";
        }
    }
}

TEST(FreqAmpsFastPath, UpdateAgreesWithUpdateReference) {
    auto sample = vx::test::MakeMusicLike(1);
    TFreqAmps fast;
    TFreqAmps reference;
    fast.Init(sample, 1, kBands, 1024);
    reference.Init(sample, 1, kBands, 1024);
    for (const int position : {0, 20000, 44000}) {
        fast.Update(position);
        reference.UpdateReference(position);
        // The input samples must be equal exactly; only the band arithmetic may round differently.
        EXPECT_EQ(fast.sdata, reference.sdata);
        for (std::size_t b = 0; b < kBands.size(); ++b)
            EXPECT_NEAR(fast.amps[b], reference.amps[b], 1e-6 * reference.amps[b]);
        // The peak is compared with the fast path's own amplitudes, as the reference's may differ
        // in the last bits.
        EXPECT_EQ(fast.peakamp, *std::max_element(fast.amps.begin(), fast.amps.end()));
    }
}

}  // namespace
