/*
 * Numbers each frame by the tick nearest to it, counted from the first frame, and passes it when
 * that number has grown.
 */
#include "platform/system/tick_gate.h"

#include <cmath>

TTickGate::TTickGate(double hz) : periodMs(1000.0 / hz) {}

bool TTickGate::Due(double nowMs)
{
    if (!started) {
        started = true;
        originMs = nowMs;
        lastTick = 0;
        return true;
    }
    // At 50 Hz (20 ms), a frame 29 ms after the first gives floor(1.95) = 1 and one at 30 ms gives
    // 2.
    const auto tick = static_cast<long long>(std::floor((nowMs - originMs) / periodMs + 0.5));
    if (tick <= lastTick) return false;
    lastTick = tick;
    return true;
}
