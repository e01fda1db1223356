#pragma once
// The display that windows open on: which of SDL's video drivers starts, and the loss of the
// display's connection under a running program (the X server crashed, or the session ended).

#include "platform/system/sdl_subsystem.h"

#include <memory>
#include <string>

struct SDL_Window;
class TLossGuard;

// True for the video drivers of a desktop or a browser, where someone sees the window.
bool IsDesktopVideoDriver(const char* name);

// Starts SDL's video. A driver named in SDL_VIDEODRIVER is used as it stands (the tests name
// offscreen or dummy); otherwise only a desktop's is tried, so that a console or an ssh session
// gets a message instead of a run that nobody sees. nullptr when none starts, with a reason that
// says there is no display.
std::unique_ptr<TSdlSubsystem> StartVideo(std::string* reason);

// While one lives, the failure of the window's X11 connection (lost, or a request refused as a
// dying server does) turns DisplayLost() true, for the main loop to end and main to shut down
// without the display; the calls on a lost connection return at once. Xlib's own way calls
// exit() inside whatever call met the failure, and the exit handlers then block on the dead
// connection. From the first watch on, the loss of any other connection (a message box's) ends
// the process at once with one line and exit code 1, and so does the watched one's when main has
// not let the watch go within a second of it. Does nothing for other drivers.
class TDisplayWatch {
public:
    explicit TDisplayWatch(SDL_Window* window);
    ~TDisplayWatch();
    TDisplayWatch(const TDisplayWatch&) = delete;
    TDisplayWatch& operator=(const TDisplayWatch&) = delete;

private:
    std::unique_ptr<TLossGuard> guard;
};

// Safe on any thread. Once true, nothing may wait on the display any more.
bool DisplayLost();
// Why, for the one line that says so; names the display.
std::string DisplayLossReason();
