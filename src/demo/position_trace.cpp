/*
 * Reads the environment once, at construction, then throttles the output by time.
 */
#include "demo/position_trace.h"

#include <cstdio>
#include <cstdlib>

TPositionTrace::TPositionTrace() : on(std::getenv("VX_TRACE_PLAY_POSITION") != nullptr) {}

void TPositionTrace::Note(int position)
{
    if (!on || std::chrono::steady_clock::now() < next) return;
    next = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    std::printf("play position %d\n", position);
    // Piped stdout is block-buffered; unflushed lines would arrive late.
    std::fflush(stdout);
}
