#pragma once
// A periodic timer paced by the system: its callback only posts a tick to the main thread.
//
// Thread ownership: a TTimer and its fields belong to the main thread, which creates, waits on
// and destroys it; SDL's timer thread runs the callback, which is given only the timer's id and
// touches nothing but the locked tick box in timer.cpp.

#include <memory>

class TSdlSubsystem;

class TTimer {
public:
    // A timer of trunc(1000 / hz) ms. nullptr if the system timer cannot start.
    static std::unique_ptr<TTimer> Create(double hz);
    ~TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    // Blocks, processing window messages, until at least one tick has been counted since the
    // previous wait (the first counts from creation). Returns the ticks counted.
    int Wait();

private:
    TTimer() = default;
    std::unique_ptr<TSdlSubsystem> subsystems;  // SDL's timer
    int id = 0;        // ours, which its ticks are counted under
    int systemId = 0;  // SDL's timer id
    int intervalMs = 0;
};
