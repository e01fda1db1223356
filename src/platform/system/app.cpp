#include "platform/system/app.h"

#include "platform/system/display.h"
#include "platform/system/signals.h"

#include <SDL.h>

#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string appTitle;

bool Headless(const char* driver)
{
    return driver && (SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0);
}

void ShowBox(const std::string& text)
{
#if defined(__EMSCRIPTEN__)
    // A page has no message box of its own: the page around the canvas shows the message.
    EM_ASM({ if (Module.showError) Module.showError(UTF8ToString($0)); }, text.c_str());
    return;
#endif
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
    const std::string title = AppTitle().empty() ? std::string("Vornitrax") : AppTitle();
    // The box waits for a click in a loop of its own, where no stop request is read.
    const TStopSignalsEndProcess endOnSignal;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr);
}

}  // namespace

void SetAppTitle(std::string title)
{
    appTitle = std::move(title);
}

const std::string& AppTitle()
{
    return appTitle;
}

void ShowError(std::string_view message)
{
    const std::string text(message);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    if (!std::getenv("VX_NO_MESSAGE_BOX")) {
        ShowBox(text);
    }
}
