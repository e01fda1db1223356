#pragma once
// Keyboard held-down state and the window's close request, fed by the window's event pump.

inline constexpr int KEY_ESCAPE = 27;

// Processes pending window messages, then returns 1 while the key is held down, else 0.
int KeyDown(int key);
// Processes pending window messages, then returns 1 once per close request, else 0.
int AppTerminate();

// Dispatches every pending window message (keys, focus, close).
void PollSystem();
