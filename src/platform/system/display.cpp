/*
 * Chooses which SDL video driver to try and starts it, turning failure into a one-line reason.
 * StartVideo offers SDL just the available drivers that IsDesktopVideoDriver accepts, unless a
 * hint already names one, and hands the started subsystem to the caller.
 */
#include "platform/system/display.h"

#include "platform/system/fail.h"

#include <SDL.h>

#include <cstdlib>

namespace {

// A browser's page counts: its canvas is seen there.
constexpr const char* DESKTOP_DRIVERS[] = {"windows", "x11", "wayland", "cocoa", "emscripten"};

std::string VariableText(const char* name)
{
    std::string text = name;
    const char* value = std::getenv(name);
    return value ? text.append("=").append(value) : text.append(" unset");
}

}  // namespace

bool IsDesktopVideoDriver(const char* name)
{
    for (const char* desktop : DESKTOP_DRIVERS) {
        // A null name, as SDL gives when no driver runs, matches nothing.
        if (name && SDL_strcasecmp(name, desktop) == 0) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<TSdlSubsystem> StartVideo(std::string* reason)
{
    const char* named = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const bool choose = !named || !*named;
    if (choose) {
        std::string desktops;
        for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
            const char* driver = SDL_GetVideoDriver(i);
            if (IsDesktopVideoDriver(driver)) {
                // With x11, wayland and offscreen available, the list becomes "x11,wayland".
                desktops.append(desktops.empty() ? "" : ",").append(driver);
            }
        }
        if (desktops.empty()) {
            return Fail(reason, "no display: SDL has no desktop video driver");
        }
        // SDL tries the drivers of a list in turn; the list binds this start only.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, desktops.c_str());
    }
    auto video = std::make_unique<TSdlSubsystem>(SDL_INIT_VIDEO);
    // Copied at once, because later SDL calls may overwrite the error text.
    const std::string error = SDL_GetError();
    if (choose) {
        // Without this the list would look like a named driver to the next StartVideo.
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    }
    if (video->Started()) {
        return video;
    }
    // A named driver's failure goes below instead, where SDL's own error is kept.
    if (choose && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        return Fail(reason, "no display (DISPLAY and WAYLAND_DISPLAY are unset)");
    }
    return Fail(reason, "no display: the video system cannot start (" + VariableText("DISPLAY") + ", " +
                            VariableText("WAYLAND_DISPLAY") + "): " + error);
}
