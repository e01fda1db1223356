#pragma once
// The signals that ask a program to stop: SIGINT, SIGTERM and, where the system has it, SIGHUP
// (its terminal was closed).

#include <array>

// From now on each of them that is not ignored is a request that the main loop reads through
// StopRequested() (and AppTerminate()), and the program ends as after Escape. SDL's own handlers
// take SIGINT and SIGTERM only, and SIGHUP's default action kills the program in the middle of
// its sound. SIGPIPE is ignored from now on: a write to a socket or pipe whose reader has gone
// fails with EPIPE, which the writer reports, instead of ending the process without a word.
void CatchStopSignals();
// True once one of them has come. Safe on any thread.
bool StopRequested();
// The last one that came, 0 before any: for a program that ends by it once it has cleaned up.
int StopSignal();

// While one lives, a stop signal ends the process at once with exit code 1: for a program that
// has failed and waits where no main loop looks, as an error box does.
class TStopSignalsEndProcess {
public:
    TStopSignalsEndProcess();
    ~TStopSignalsEndProcess();
    TStopSignalsEndProcess(const TStopSignalsEndProcess&) = delete;
    TStopSignalsEndProcess& operator=(const TStopSignalsEndProcess&) = delete;

private:
    using THandler = void (*)(int);
    std::array<THandler, 3> previous{};
};
