#include "platform/system/process.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Mesa's software rasteriser takes some 4 MB of 64 KB blocks for each frame's commands and frees
// them once the frame is drawn. In some runs, by what the heap held when they were first taken,
// they lie at the top of glibc's heap, which then hands them back to the system at every frame and
// faults them in again: a third of the frame rate for the whole run. A trim threshold well above a
// frame's worth keeps them.
#if defined(__GLIBC__)
void SetUpProcess()
{
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}
#else
void SetUpProcess() {}
#endif
