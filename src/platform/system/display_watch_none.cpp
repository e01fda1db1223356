// The display watch where SDL has no X11 driver: Windows' and a browser's displays are not lost
// under a running program in a way that it must survive.
#include "platform/system/display.h"

class TLossGuard {};

TDisplayWatch::TDisplayWatch(SDL_Window*) {}

TDisplayWatch::~TDisplayWatch() = default;

bool DisplayLost()
{
    return false;
}

std::string DisplayLossReason()
{
    return {};
}
