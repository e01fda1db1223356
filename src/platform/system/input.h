#pragma once
// Keyboard held-down state, the window's close request and the timers' ticks, all fed by the
// window's event pump.

#include <cstdint>

inline constexpr int KEY_ESCAPE = 27;

// Processes pending window messages, then returns 1 while the key is held down, else 0.
int KeyDown(int key);
// Processes pending window messages, then returns 1 once per close request, else 0.
int AppTerminate();

// Dispatches every pending window message (keys, focus, close, timer ticks).
void PollSystem();
// Blocks for the next window message and dispatches it and any others pending.
void WaitSystem();

// A system timer's thread posts each tick as a message of TickEventType() whose code is the
// timer's id; the pump counts it on the main thread for an id that is being counted.
// Registers the message type once, on the main thread; false when SDL has none left.
bool RegisterTickEvent();
// The registered type, 0 before; safe to read on any thread.
std::uint32_t TickEventType();
void StartCountingTicks(int timerId);
// Ticks of the id still on their way are dropped.
void StopCountingTicks(int timerId);
// The ticks counted for the id since the previous take.
int TakeTicks(int timerId);
