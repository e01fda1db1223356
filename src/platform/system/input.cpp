#include "platform/system/input.h"

#include <SDL.h>

#include <atomic>
#include <unordered_map>
#include <unordered_set>

namespace {

std::unordered_set<SDL_Keycode> heldKeys;
bool closeRequested = false;
// Written on the main thread before the first timer starts; read by the timer threads.
std::atomic<Uint32> tickEventType{0};
// Ticks counted since the previous take, per counted timer; main thread only.
std::unordered_map<int, int> ticksByTimer;

void CountTick(int timerId)
{
    const auto found = ticksByTimer.find(timerId);
    if (found != ticksByTimer.end()) {
        ++found->second;
    }
}

void DispatchWindowEvent(const SDL_WindowEvent& event)
{
    switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_LOST:
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        heldKeys.clear();
        break;
    case SDL_WINDOWEVENT_CLOSE:
        closeRequested = true;
        break;
    default:
        break;
    }
}

void Dispatch(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
        if (!event.key.repeat) {
            heldKeys.insert(event.key.keysym.sym);
        }
        break;
    case SDL_KEYUP:
        heldKeys.erase(event.key.keysym.sym);
        break;
    case SDL_WINDOWEVENT:
        DispatchWindowEvent(event.window);
        break;
    case SDL_QUIT:
        // Only a request: the window stays open until the program ends.
        closeRequested = true;
        break;
    default:
        if (event.type == tickEventType.load() && event.type != 0) {
            CountTick(event.user.code);
        }
        break;
    }
}

}  // namespace

void PollSystem()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        Dispatch(event);
    }
}

void WaitSystem()
{
    SDL_Event event;
    if (!SDL_WaitEvent(&event)) {
        SDL_Delay(1);  // no event system: do not spin
        return;
    }
    Dispatch(event);
    PollSystem();
}

int KeyDown(int key)
{
    PollSystem();
    return heldKeys.contains(key) ? 1 : 0;
}

int AppTerminate()
{
    PollSystem();
    const bool requested = closeRequested;
    closeRequested = false;
    return requested ? 1 : 0;
}

bool RegisterTickEvent()
{
    if (tickEventType.load() != 0) {
        return true;
    }
    const Uint32 type = SDL_RegisterEvents(1);
    if (type == static_cast<Uint32>(-1)) {
        return false;
    }
    tickEventType.store(type);
    return true;
}

std::uint32_t TickEventType()
{
    return tickEventType.load();
}

void StartCountingTicks(int timerId)
{
    ticksByTimer[timerId] = 0;
}

void StopCountingTicks(int timerId)
{
    ticksByTimer.erase(timerId);
}

int TakeTicks(int timerId)
{
    const auto found = ticksByTimer.find(timerId);
    if (found == ticksByTimer.end()) {
        return 0;
    }
    const int ticks = found->second;
    found->second = 0;
    return ticks;
}
