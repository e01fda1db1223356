/*
 * Starts the given SDL subsystems on construction and quits them on destruction only if that start
 * succeeded.
 */
#include "platform/system/sdl_subsystem.h"

#include <SDL.h>

TSdlSubsystem::TSdlSubsystem(std::uint32_t flags) : flags(flags), started(SDL_InitSubSystem(flags) == 0) {}

TSdlSubsystem::~TSdlSubsystem()
{
    if (started) {
        SDL_QuitSubSystem(flags);
    }
}
