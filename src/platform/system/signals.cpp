#include "platform/system/signals.h"

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdlib>

namespace {

#ifdef SIGHUP
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
#else
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM};
#endif

// The last stop signal that came, 0 before any. Written by the handler, which may touch
// lock-free atomics only.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int signal)
{
    stopSignal.store(signal);
    // Some systems put the default action back before they call a handler.
    std::signal(signal, OnStopSignal);
}

void EndProcess(int)
{
    std::_Exit(1);
}

}  // namespace

void CatchStopSignals()
{
    for (const int signal : STOP_SIGNALS) {
        // One ignored from the start stays so (nohup, or SIGINT for a job in the background).
        if (std::signal(signal, OnStopSignal) == SIG_IGN) {
            std::signal(signal, SIG_IGN);
        }
    }
#ifdef SIGPIPE
    // A peer gone away (a dead X server under a write, ffmpeg) fails the write instead.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool StopRequested()
{
    return stopSignal.load() != 0;
}

int StopSignal()
{
    return stopSignal.load();
}

TStopSignalsEndProcess::TStopSignalsEndProcess()
{
    static_assert(std::size(STOP_SIGNALS) <= std::tuple_size_v<decltype(previous)>);
    for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i) {
        previous[i] = std::signal(STOP_SIGNALS[i], EndProcess);
    }
}

TStopSignalsEndProcess::~TStopSignalsEndProcess()
{
    for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i) {
        if (previous[i] != SIG_ERR) {
            std::signal(STOP_SIGNALS[i], previous[i]);
        }
    }
}
