/*
 * Loads the first library of a list that opens and looks up symbols in it until one is missing.
 */
#include "platform/audio/dynamic_library.h"

#include <SDL.h>

TDynamicLibrary::TDynamicLibrary(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        handle = SDL_LoadObject(name);
        if (handle) return;
    }
}

TDynamicLibrary::~TDynamicLibrary()
{
    if (handle) SDL_UnloadObject(handle);
}

void* TDynamicLibrary::Find(const char* symbol)
{
    if (!handle) return nullptr;
    void* found = SDL_LoadFunction(handle, symbol);
    if (!found) {
        // Pointers bound earlier must not be called after this.
        SDL_UnloadObject(handle);
        handle = nullptr;
    }
    return found;
}
