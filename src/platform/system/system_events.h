#pragma once
// How timer ticks travel from the system timer thread to the main thread's event pump.

#include <cstdint>

// The SDL user event type that carries a tick (its code is the timer id); 0 until a timer exists.
std::uint32_t TimerTickEventType();
// Counts one tick for a timer on the main thread; ticks of a timer that is gone are dropped.
void CountTimerTick(int timerId);
