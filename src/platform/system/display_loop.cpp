/*
 * Leaves the frame loop to the caller: neither function is called.
 */
#include "platform/system/display_loop.h"

bool DisplayRunsLoop()
{
    return false;
}

bool HandLoopToDisplay(double, std::function<bool()>, std::function<int()>)
{
    return false;
}
