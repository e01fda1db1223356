// The fast compositing against the per-draw reference on a real OpenGL context: every byte of
// colour and stencil must agree, across the music with the real media and on scenes built to
// break the fast path's assumptions.
#include "demo/compositing.h"
#include "support/builders.h"
#include "support/headless_demo.h"
#include "support/offscreen_gl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vxtest;

// Empty when both paths drew the same bytes, else how many pixels differ and the first of them.
std::string Difference(const TFrameBytes& reference, const TFrameBytes& fast)
{
    int differing = 0;
    std::ostringstream first;
    for (std::size_t i = 0; i < reference.stencil.size(); ++i) {
        const unsigned char* a = &reference.rgba[i * 4];
        const unsigned char* b = &fast.rgba[i * 4];
        const bool same = std::equal(a, a + 4, b) && reference.stencil[i] == fast.stencil[i];
        if (same) continue;
        if (differing++ == 0) {
            first << " first at " << i % FRAME_WIDTH << "," << i / FRAME_WIDTH
                  << ": reference " << int(a[0]) << " " << int(a[1]) << " " << int(a[2]) << " " << int(a[3])
                  << " stencil " << int(reference.stencil[i]) << ", fast " << int(b[0]) << " " << int(b[1])
                  << " " << int(b[2]) << " " << int(b[3]) << " stencil " << int(fast.stencil[i]);
        }
    }
    return differing ? std::to_string(differing) + " pixels differ;" + first.str() : std::string();
}

// The fast path with the cache given (kept across frames by the caller) and without one.
std::string CompareFrame(TDemo& demo, TFrameCache& cache)
{
    ComposeFrameReference(SceneOf(demo, nullptr));
    const TFrameBytes reference = ReadFrame(FRAME_WIDTH, FRAME_HEIGHT);
    ComposeFrame(SceneOf(demo, &cache));
    const std::string cached = Difference(reference, ReadFrame(FRAME_WIDTH, FRAME_HEIGHT));
    ComposeFrame(SceneOf(demo, nullptr));
    const std::string uncached = Difference(reference, ReadFrame(FRAME_WIDTH, FRAME_HEIGHT));
    return (cached.empty() ? "" : "with the cache: " + cached) + (uncached.empty() ? "" : " without: " + uncached);
}

class FastCompositing : public THeadlessDemoTest {};

TEST_F(FastCompositing, MatchesTheReferenceAcrossTheMusic)
{
    // Frames spread over the whole loop, with the scrollers carried further between them than
    // frames would, so that letters and credits pass over every part of the window.
    constexpr int SAMPLES = 48;
    TFrameCache cache;
    const int length = demo->musicSample->length;
    for (int i = 0; i < SAMPLES; ++i) {
        const int position = static_cast<int>((long long)length * i / SAMPLES + 441 * (i % 7));
        AnalyseAt(*demo, position);
        for (int step = 0; step < 31; ++step) demo->maskScroller.Update();
        for (int step = 0; step < 5; ++step) demo->creditsScroller.Update();
        EXPECT_EQ(CompareFrame(*demo, cache), "") << "frame at play position " << position << ", beatClock "
                                           << demo->beatClock;
    }
}

TEST_F(FastCompositing, MatchesTheReferenceWhileTheBeatClockRaces)
{
    // Consecutive frames with the clock leaping: every background grey phase (4 degrees per unit,
    // 90 units to the turn) and credits colour follows a different one in the frame before, and
    // phases come back to greys that the cache holds.
    demo->Frame(demo->musicSample->length / 3);
    TFrameCache cache;
    const int steps[] = {1, 7, 13, 45, 89, 90, 181, 3, 2, 1000003};
    for (int round = 0; round < 3; ++round) {
        for (const int step : steps) {
            demo->beatClock += step * (round + 1);
            demo->maskScroller.Update();
            EXPECT_EQ(CompareFrame(*demo, cache), "") << "beatClock " << demo->beatClock;
        }
    }
}

TEST_F(FastCompositing, MatchesTheReferenceWithImagesOutsideItsAssumptions)
{
    const auto soft = [](int x, int y) { return 0xC0A08000u | unsigned((x * 37 + y * 11) % 256); };
    const auto opaque = [](int x, int y) { return 0xFFFFFFFFu - unsigned(x * 3 + y); };
    const auto clear = [](int, int) { return 0u; };
    // Only the middle rows visible: the clip bands are narrow, the marks far apart.
    const auto stripe = [](int, int y) { return y >= 40 && y < 44 ? 0xFFFFFFFFu : 0u; };
    struct Case {
        const char* name;
        std::shared_ptr<TImage> waveform, background;
        float handleX = 0.0f, handleY = 0.0f;
        bool jagged = false;  // samples leaping between -1 and 1
        bool wild = false;    // samples that are not numbers, infinite or far out of range
    };
    const Case cases[] = {
        {"media images, jagged samples", demo->waveformImage, demo->tileBackgroundImage, 0, 0, true},
        {"opaque from the first row", PaintedImage(4, 100, IMAGE_FILTERED, opaque),
         PaintedImage(64, 32, IMAGE_FILTERED, soft)},
        {"blank waveform", PaintedImage(4, 192, IMAGE_FILTERED, clear), PaintedImage(64, 32, 0, soft)},
        {"unfiltered stripe, jagged", PaintedImage(8, 96, 0, stripe), PaintedImage(64, 32, 0, opaque), 0, 0, true},
        {"background not a power of two", demo->waveformImage, PaintedImage(60, 30, IMAGE_FILTERED, soft)},
        {"background too wide to repeat", demo->waveformImage, PaintedImage(128, 32, IMAGE_FILTERED, soft)},
        {"tall background", demo->waveformImage, PaintedImage(64, 128, IMAGE_FILTERED, soft)},
        {"handles moved", PaintedImage(4, 100, IMAGE_FILTERED, opaque), PaintedImage(64, 32, IMAGE_FILTERED, soft), 7,
         -9},
        {"samples not numbers", demo->waveformImage, demo->tileBackgroundImage, 0, 0, false, true},
        {"fractional handles", PaintedImage(4, 100, IMAGE_FILTERED, opaque), PaintedImage(64, 32, IMAGE_FILTERED, soft),
         0.5f, 0.25f},
    };
    TDemo& d = *demo;
    TFrameCache cache;  // kept across the cases: a new background must not meet old cells
    const auto keepWaveform = d.waveformImage;
    const auto keepBackground = d.tileBackgroundImage;
    d.Frame(d.musicSample->length / 2);
    const std::vector<float> keepLeft = d.leftBands.sdata, keepRight = d.rightBands.sdata;
    for (const Case& c : cases) {
        d.waveformImage = c.waveform;
        d.tileBackgroundImage = c.background;
        d.waveformImage->handle_x = d.tileBackgroundImage->handle_x = c.handleX;
        d.waveformImage->handle_y = d.tileBackgroundImage->handle_y = c.handleY;
        d.leftBands.sdata = keepLeft;
        d.rightBands.sdata = keepRight;
        if (c.jagged) {
            for (int j = 0; j < 400; ++j) {
                d.leftBands.sdata[j] = (j * 7919 % 13) / 6.0f - 1.0f;
                d.rightBands.sdata[j] = j % 2 ? 1.0f : -1.0f;
            }
        }
        if (c.wild) {
            const float wild[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), 1e30f, -1e7f};
            for (int j = 0; j < 400; j += 3) d.leftBands.sdata[j] = d.rightBands.sdata[j + 1] = wild[j % 5];
        }
        EXPECT_EQ(CompareFrame(d, cache), "") << c.name;
        d.waveformImage->handle_x = d.waveformImage->handle_y = 0.0f;
        d.tileBackgroundImage->handle_x = d.tileBackgroundImage->handle_y = 0.0f;
    }
    d.waveformImage = keepWaveform;
    d.tileBackgroundImage = keepBackground;
}

}  // namespace
