#include "platform/system/timer.h"

#include "platform/system/input.h"
#include "platform/system/sdl_subsystem.h"

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

// Main thread, as every TTimer is.
int nextTimerId = 1;

// How long a wait for a tick goes without looking at the window's messages.
constexpr std::chrono::milliseconds MESSAGE_POLL_INTERVAL{10};

// One timer's entry in the tick box: its count, and the schedule its thread aims at (the nominal
// interval, at least 1 ms, and the phase, the start time modulo the interval).
struct TTickCount {
    int ticks = 0;
    Uint64 intervalMs = 0;
    Uint64 phaseMs = 0;
};

// The ticks that the timer threads have posted and the main thread has not yet taken, by timer
// id, under the box's lock: the timer threads post, the main thread adds, takes and erases. A
// timer thread may still be in its callback after SDL_RemoveTimer has returned, so it finds its
// entry here by id, the only thing passed to it, instead of in memory that the timer owns. The
// posting touches nothing of the window system: SDL's events would wake the X11 event loop from
// the timer thread.
struct TTickBox {
    std::mutex mutex;
    std::condition_variable posted;
    std::unordered_map<int, TTickCount> byTimer;
};

TTickBox& Ticks()
{
    static TTickBox box;
    return box;
}

void* IdParam(int timerId)
{
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(timerId));
}

int IdOf(void* param)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(param));
}

// SDL schedules the next call from the moment its timer thread woke up, so returning the plain
// interval adds every wake-up's lateness to the period. Aiming at the instants of the schedule
// keeps the mean period exact.
Uint32 PostTick(Uint32 interval, void* param)
{
    TTickCount schedule;
    TTickBox& box = Ticks();
    {
        const std::lock_guard lock(box.mutex);
        // A timer that is no longer counted drops the ticks still on their way.
        const auto found = box.byTimer.find(IdOf(param));
        if (found == box.byTimer.end()) return interval;
        ++found->second.ticks;
        schedule = found->second;
    }
    box.posted.notify_all();
    // A call is counted for the nearest instant, as it may come a millisecond early as well as late.
    const Uint64 nominal = schedule.intervalMs;
    const Uint64 wait = (schedule.phaseMs + nominal - SDL_GetTicks64() % nominal) % nominal;
    return static_cast<Uint32>(wait < (nominal + 1) / 2 ? wait + nominal : wait);
}

}  // namespace

std::unique_ptr<TTimer> TTimer::Create(double hz)
{
    if (!std::isfinite(hz) || hz <= 0.0) {
        return nullptr;
    }
    const double intervalMs = std::trunc(1000.0 / hz);
    if (intervalMs < 1.0) {
        return nullptr;
    }
    auto subsystems = std::make_unique<TSdlSubsystem>(SDL_INIT_TIMER);
    if (!subsystems->Started()) {
        return nullptr;
    }
    std::unique_ptr<TTimer> timer(new TTimer);
    timer->subsystems = std::move(subsystems);
    timer->intervalMs = static_cast<int>(intervalMs);
    timer->id = nextTimerId++;
    {
        TTickBox& box = Ticks();
        const std::lock_guard lock(box.mutex);
        const auto interval = static_cast<Uint64>(timer->intervalMs);
        box.byTimer[timer->id] = {0, interval, SDL_GetTicks64() % interval};
    }
    timer->systemId = SDL_AddTimer(static_cast<Uint32>(timer->intervalMs), PostTick, IdParam(timer->id));
    if (timer->systemId == 0) {
        return nullptr;
    }
    return timer;
}

TTimer::~TTimer()
{
    if (systemId != 0) {
        SDL_RemoveTimer(systemId);
    }
    TTickBox& box = Ticks();
    const std::lock_guard lock(box.mutex);
    box.byTimer.erase(id);
}

int TTimer::Wait()
{
    TTickBox& box = Ticks();
    for (;;) {
        PollSystem();
        std::unique_lock lock(box.mutex);
        int& ticks = box.byTimer.at(id).ticks;
        if (box.posted.wait_for(lock, MESSAGE_POLL_INTERVAL, [&ticks] { return ticks > 0; })) {
            return std::exchange(ticks, 0);
        }
    }
}
