/*
 * Drains SDL's event queue into held keys, a close request and calls to the registered handlers.
 * KeyDown and AppTerminate both pump through PollSystem before they answer, so a handler may run
 * inside either. Each event passes Dispatch first and the fullscreen test second, so F11 also
 * counts as a held key.
 */
#include "platform/system/input.h"

#include "platform/system/display.h"
#include "platform/system/signals.h"

#include <SDL.h>

#include <unordered_set>
#include <utility>

namespace {

// Main thread.
std::unordered_set<SDL_Keycode> heldKeys;
bool closeRequested = false;
void (*fullscreenToggle)() = nullptr;
TNextTrackHandler nextTrack;
TDroppedPathHandler droppedPath;

bool TogglesFullscreen(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
        // Repeats are left out, or holding F11 would keep flipping the window.
        return !event.key.repeat &&
               (event.key.keysym.sym == SDLK_F11 ||
                (event.key.keysym.sym == SDLK_RETURN && (event.key.keysym.mod & KMOD_ALT)));
    case SDL_MOUSEBUTTONDOWN:
        // Exactly 2: a third quick click, counted as 3, does not toggle back.
        return event.button.button == SDL_BUTTON_LEFT && event.button.clicks == 2;
    default:
        return false;
    }
}

void DispatchWindowEvent(const SDL_WindowEvent& event)
{
    switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_LOST:
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // No key stays held because its release went to another window; one still down counts
        // again only at a KEYDOWN that is not a repeat.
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
            const SDL_Keycode key = event.key.keysym.sym;
            if (nextTrack && (key == SDLK_n || key == SDLK_RIGHT)) nextTrack();
        }
        break;
    case SDL_KEYUP:
        heldKeys.erase(event.key.keysym.sym);
        break;
    case SDL_WINDOWEVENT:
        DispatchWindowEvent(event.window);
        break;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
        // The event owns the text it carries.
        if (droppedPath && event.type == SDL_DROPFILE && event.drop.file) droppedPath(event.drop.file);
        // Freed with or without a handler; the handler sees a std::string made for the call, so it
        // must copy what it keeps.
        SDL_free(event.drop.file);
        break;
    case SDL_QUIT:
        // Only a request: the window stays open until the program ends.
        closeRequested = true;
        break;
    default:
        break;
    }
}

}  // namespace

void PollSystem()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        Dispatch(event);
        if (fullscreenToggle && TogglesFullscreen(event)) {
            fullscreenToggle();
        }
    }
}

void SetFullscreenToggle(void (*toggle)())
{
    fullscreenToggle = toggle;
}

void SetTrackHandlers(TNextTrackHandler next, TDroppedPathHandler dropped)
{
    // Must come before the move below, which may leave dropped empty.
    SDL_EventState(SDL_DROPFILE, dropped ? SDL_ENABLE : SDL_DISABLE);
    nextTrack = std::move(next);
    droppedPath = std::move(dropped);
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
    // Reading clears the request, so a window's close event and the SDL_QUIT that follows it in
    // the same pump count once.
    closeRequested = false;
    return requested || StopRequested() || DisplayLost() ? 1 : 0;
}
