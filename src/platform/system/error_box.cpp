#include "platform/system/error_box.h"

#include "platform/system/display.h"
#include "platform/system/signals.h"

#include <SDL.h>

#include <cstdlib>

namespace {

bool Headless(const char* driver)
{
    return driver && (SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0);
}

}  // namespace

void ShowErrorBox(const std::string& title, const std::string& text)
{
    // A headless driver asked for by name is never started just to be turned down; a lost
    // display has nobody to see a box, and someone who sent a stop signal wants no box.
    if ((!SDL_WasInit(SDL_INIT_VIDEO) && Headless(std::getenv("SDL_VIDEODRIVER"))) || DisplayLost() ||
        StopRequested()) {
        return;
    }
    // Decided by the driver SDL runs on, so that a desktop without DISPLAY (Windows) gets its box.
    // An error before the window starts the video for the box alone.
    const auto video = StartVideo(nullptr);
    if (!video || !IsDesktopVideoDriver(SDL_GetCurrentVideoDriver())) {
        return;
    }
    // The box waits for a click in a loop of its own, where no stop request is read.
    const TStopSignalsEndProcess endOnSignal;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr);
}
