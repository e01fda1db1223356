/* Preloaded into the demo to timestamp every buffer swap from outside the program:
 * VX_SWAP_LOG names the file that gets one CLOCK_MONOTONIC time in nanoseconds per swap. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef void (*SwapFn)(void*);

void SDL_GL_SwapWindow(void* window)
{
    static SwapFn real;
    static FILE* log;
    static int opened;
    if (!real) real = (SwapFn)dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    if (!opened) {
        const char* path = getenv("VX_SWAP_LOG");
        log = path ? fopen(path, "w") : NULL;
        opened = 1;
    }
    real(window);
    if (log) {
        struct timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        fprintf(log, "%lld\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
        fflush(log);
    }
}
