#pragma once
// For tests that follow the live demo's play position from outside the process: while
// VX_TRACE_PLAY_POSITION is set, a line "play position N" on stdout with the position a frame is
// drawn at, ten times a second. Main thread.

#include <chrono>

class TPositionTrace {
public:
    TPositionTrace();
    void Note(int position);

private:
    bool on = false;
    std::chrono::steady_clock::time_point next;
};
