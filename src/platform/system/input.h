#pragma once
// Keyboard held-down state, the requests to end and the track keys and dropped files, fed by the
// window's event pump.
// Main thread only: the pump, the held-down keys and the close request are all its own (a stop
// signal and the display's loss come in through their modules' atomics).

#include <functional>
#include <string>

inline constexpr int KEY_ESCAPE = 27;

// Processes pending window messages, then returns 1 while the key is held down, else 0.
int KeyDown(int key);
// Processes pending window messages, then returns 1 once per close request, else 0; from a stop
// signal or the loss of the display on, 1 every time.
int AppTerminate();

// Dispatches every pending window message (keys, focus, close, drops).
void PollSystem();

// Called for F11, Alt+Enter and a double click with the left button, as they come; none: they
// toggle nothing. The window sets it while it is open.
void SetFullscreenToggle(void (*toggle)());

// Called for N and the Right arrow (not their repeats), and with the UTF-8 path of each file or
// folder dropped on the window, as they come; empty: they do nothing, and the window takes no drops.
using TNextTrackHandler = std::function<void()>;
using TDroppedPathHandler = std::function<void(const std::string& utf8Path)>;
void SetTrackHandlers(TNextTrackHandler next, TDroppedPathHandler dropped);
