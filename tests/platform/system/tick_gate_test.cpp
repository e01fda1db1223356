// The pacing of a loop that the display's frames drive: one pass per tick of its own clock, at most
// one per display frame, and never a burst to catch up.

#include "platform/system/tick_gate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double HZ = 50.0;

// Display frames at displayHz for the given seconds, each up to jitterMs early or late by a fixed
// pseudo-random pattern; returns the passes they ran.
int PassesOver(TTickGate& gate, double startMs, double displayHz, double seconds, double jitterMs)
{
    const int frames = static_cast<int>(std::lround(displayHz * seconds));
    unsigned noise = 12345;
    int passes = 0;
    for (int i = 0; i < frames; ++i) {
        noise = noise * 1103515245u + 12345u;
        const double jitter = jitterMs * ((noise >> 16) % 2001 / 1000.0 - 1.0);
        passes += gate.Due(startMs + i * 1000.0 / displayHz + jitter) ? 1 : 0;
    }
    return passes;
}

TEST(TickGateTest, RunsAtTheClocksRateOnFasterDisplaysAndEveryFrameOnSlowerOnes)
{
    struct TCase {
        double displayHz;
        double jitterMs;
        int passes;  // in 10 s
    };
    const TCase cases[] = {
        {30.0, 1.0, 300},  {50.0, 0.0, 500},  {50.0, 4.0, 500},  {60.0, 1.0, 500},
        {75.0, 1.0, 500},  {120.0, 0.5, 500}, {144.0, 0.5, 500}, {240.0, 0.2, 500},
    };
    for (const TCase& c : cases) {
        TTickGate gate(HZ);
        EXPECT_NEAR(PassesOver(gate, 1000.0, c.displayHz, 10.0, c.jitterMs), c.passes, 1)
            << c.displayHz << " Hz, jitter " << c.jitterMs << " ms";
    }
}

TEST(TickGateTest, TheFirstFrameRunsAPassAndAFrameRunsOneAtMost)
{
    TTickGate gate(HZ);
    EXPECT_TRUE(gate.Due(5000.0));
    EXPECT_FALSE(gate.Due(5000.0));
    EXPECT_FALSE(gate.Due(5009.0));
    // A frame 100 ms late comes after five ticks and still runs a single pass.
    EXPECT_TRUE(gate.Due(5100.0));
    EXPECT_FALSE(gate.Due(5100.5));
}

TEST(TickGateTest, AFrameAfterAPauseRunsOnePassAndTheRateGoesOnWithoutABurst)
{
    TTickGate gate(HZ);
    EXPECT_EQ(PassesOver(gate, 0.0, 60.0, 1.0, 0.0), 50);
    // A hidden page draws nothing for five seconds; when it shows again, its first 100 ms of
    // frames run the passes of 100 ms, not the 250 that the clock ticked meanwhile.
    EXPECT_EQ(PassesOver(gate, 6000.0, 60.0, 0.1, 0.0), 5);
    EXPECT_NEAR(PassesOver(gate, 6100.0, 60.0, 1.0, 0.0), 50, 1);
}

}  // namespace
