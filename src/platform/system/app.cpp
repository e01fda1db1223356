#include "platform/system/app.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string appTitle;

bool Headless(const char* driver)
{
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// A box only where someone can see and dismiss it; never on a headless video driver.
bool CanShowBox()
{
    if (std::getenv("VX_NO_MESSAGE_BOX")) {
        return false;
    }
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        return false;
    }
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        return !Headless(SDL_GetCurrentVideoDriver());
    }
    return !Headless(std::getenv("SDL_VIDEODRIVER"));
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
    if (CanShowBox()) {
        const std::string title = AppTitle().empty() ? std::string("Vornitrax") : AppTitle();
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr);
    }
}
