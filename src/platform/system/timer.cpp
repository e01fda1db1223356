#include "platform/system/timer.h"

#include "platform/system/input.h"
#include "platform/system/sdl_subsystem.h"

#include <SDL.h>

#include <cmath>
#include <cstdint>

namespace {

int nextTimerId = 1;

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
    SDL_Event event{};
    event.type = TickEventType();
    event.user.code = static_cast<Sint32>(schedule.timerId);
    SDL_PushEvent(&event);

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
    auto subsystems = std::make_unique<TSdlSubsystem>(SDL_INIT_TIMER | SDL_INIT_EVENTS);
    if (!subsystems->Started() || !RegisterTickEvent()) {
        return nullptr;
    }
    std::unique_ptr<TTimer> timer(new TTimer);
    timer->subsystems = std::move(subsystems);
    timer->intervalMs = static_cast<int>(intervalMs);
    timer->id = nextTimerId++;
    StartCountingTicks(timer->id);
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
    StopCountingTicks(id);
}

int TTimer::Wait()
{
    PollSystem();
    int ticks = TakeTicks(id);
    while (ticks == 0) {
        WaitSystem();
        ticks = TakeTicks(id);
    }
    return ticks;
}
