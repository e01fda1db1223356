#pragma once
// Who runs the frame loop. A desktop program runs its own and waits on its timer between frames;
// a browser page must give the thread back after every frame, so there the page's display frames
// run the loop, one pass at a time.

#include <functional>

// True in a browser, where the display's frames pace the loop and a timer of the program's own
// would only tick unheard; known before start-up, so that none is made.
bool DisplayRunsLoop();

// In a browser: from now on, each display frame in which a tick of an hz clock has come since the
// previous pass (TTickGate) runs pass once, and the browser shows what it drew; when pass returns
// false, the display frames stop, end runs and the program exits with what end returns. The call
// never returns there, and what the caller holds on its stack stays in place for pass.
// Elsewhere it returns false at once: the caller runs its loop itself.
bool HandLoopToDisplay(double hz, std::function<bool()> pass, std::function<int()> end);
