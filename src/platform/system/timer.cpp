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

int nextTimerId = 1;

// How long a wait for a tick goes without looking at the window's messages.
constexpr std::chrono::milliseconds MESSAGE_POLL_INTERVAL{10};

// The ticks that the timer threads have posted and the main thread has not yet taken, by timer
// id. A timer thread may still be in its callback after SDL_RemoveTimer has returned, so it finds
// its count here by id instead of in memory that the timer owns. The posting touches nothing of
// the window system: SDL's events would wake the X11 event loop from the timer thread.
struct TTickBox {
    std::mutex mutex;
    std::condition_variable posted;
    std::unordered_map<int, int> ticksByTimer;
};

TTickBox& Ticks()
{
    static TTickBox box;
    return box;
}

// What the timer thread needs, packed into the callback parameter so that it reads no memory
// that the main thread may release: the timer id, the nominal interval and the phase of the
// schedule (start time modulo the interval). Intervals beyond 16 bits go uncorrected.
struct TTickSchedule {
    std::uint32_t timerId;
    std::uint16_t intervalMs;  // 0: uncorrected
    std::uint16_t phaseMs;
};

void* PackSchedule(const TTickSchedule& schedule)
{
    const std::uint64_t packed = static_cast<std::uint64_t>(schedule.timerId) |
                                 static_cast<std::uint64_t>(schedule.intervalMs) << 32 |
                                 static_cast<std::uint64_t>(schedule.phaseMs) << 48;
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(packed));
}

TTickSchedule UnpackSchedule(void* param)
{
    const auto packed = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(param));
    return {static_cast<std::uint32_t>(packed), static_cast<std::uint16_t>(packed >> 32),
            static_cast<std::uint16_t>(packed >> 48)};
}

TTickSchedule MakeSchedule(int timerId, int intervalMs)
{
    if (intervalMs > 0xFFFF) {
        return {static_cast<std::uint32_t>(timerId), 0, 0};
    }
    const auto phase = static_cast<std::uint16_t>(SDL_GetTicks64() % static_cast<Uint64>(intervalMs));
    return {static_cast<std::uint32_t>(timerId), static_cast<std::uint16_t>(intervalMs), phase};
}

// SDL schedules the next call from the moment its timer thread woke up, so returning the plain
// interval adds every wake-up's lateness to the period. Aiming at the instants of the schedule
// keeps the mean period exact.
Uint32 PostTick(Uint32 interval, void* param)
{
    const TTickSchedule schedule = UnpackSchedule(param);
    TTickBox& box = Ticks();
    {
        const std::lock_guard lock(box.mutex);
        // A timer that is no longer counted drops the ticks still on their way.
        const auto found = box.ticksByTimer.find(static_cast<int>(schedule.timerId));
        if (found != box.ticksByTimer.end()) {
            ++found->second;
        }
    }
    box.posted.notify_all();

    if (schedule.intervalMs == 0) {
        return interval;
    }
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
        box.ticksByTimer[timer->id] = 0;
    }
    timer->systemId = SDL_AddTimer(static_cast<Uint32>(timer->intervalMs), PostTick,
                                   PackSchedule(MakeSchedule(timer->id, timer->intervalMs)));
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
    box.ticksByTimer.erase(id);
}

int TTimer::Wait()
{
    TTickBox& box = Ticks();
    for (;;) {
        PollSystem();
        std::unique_lock lock(box.mutex);
        int& ticks = box.ticksByTimer.at(id);
        if (box.posted.wait_for(lock, MESSAGE_POLL_INTERVAL, [&ticks] { return ticks > 0; })) {
            return std::exchange(ticks, 0);
        }
    }
}
