#pragma once
// Paces a loop that the display's frames drive (a browser page's) by a clock of its own: a display
// frame runs a pass only when a tick has come since the previous pass. However many ticks came
// meanwhile, one pass runs, as the desktop's timer wait drops the ticks it missed, so a slow or
// hidden page slows the scene down and never catches up in a burst of passes. A display faster
// than the clock skips frames; one slower runs a pass in every frame.

class TTickGate {
public:
    // A clock of hz ticks per second; hz must be positive.
    explicit TTickGate(double hz);

    // Whether the display frame shown at nowMs (milliseconds of a monotonic clock) runs a pass.
    // The first frame does, and the clock's ticks fall halfway between frames at its own rate,
    // so that a display running at that rate with some jitter still runs a pass in every frame.
    bool Due(double nowMs);

private:
    double periodMs;
    double originMs = 0.0;
    bool started = false;
    long long lastTick = 0;
};
