// The periodic timer on SDL's timer thread, without a window.

#include "platform/system/timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(TimerTest, RatesWithoutAWholeMillisecondAreRefused)
{
    for (const double hz : {0.0, -50.0, 2000.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(TTimer::Create(hz), nullptr) << hz;
    }
}

TEST(TimerTest, TicksCountFromCreationAndEachWaitResetsTheCount)
{
    const auto timer = TTimer::Create(50.0);
    ASSERT_NE(timer, nullptr);
    // About fifteen ticks fall into the pause (a starved timer thread drops some, never all);
    // the first wait reports them at once.
    std::this_thread::sleep_for(300ms);
    EXPECT_GE(timer->Wait(), 2);
    // Now none is pending: the next wait blocks for a fresh one.
    EXPECT_GE(timer->Wait(), 1);
}

TEST(TimerTest, TwoTimersCountTheirOwnTicks)
{
    const auto slow = TTimer::Create(10.0);
    const auto fast = TTimer::Create(100.0);
    ASSERT_NE(slow, nullptr);
    ASSERT_NE(fast, nullptr);
    EXPECT_GE(slow->Wait(), 1);
    EXPECT_GE(fast->Wait(), 1);
    std::this_thread::sleep_for(500ms);
    // About 50 ticks against 5.
    EXPECT_GT(fast->Wait(), slow->Wait() + 5);
}

}  // namespace
