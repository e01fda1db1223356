// The main of every test program: tests find the source tree through VX_SOURCE_DIR, and the run
// that names their scratch folder through VX_TEST_RUN, set here unless the caller has set them.
#include "support/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// Started from a desktop session, a test and every program it starts still reach neither the
// user's screen nor the speakers: no display, no sound server, and SDL on drivers that show and
// play nothing unless a test picks others (its own Xvfb, the disk driver).
void LeaveTheDesktop()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "PULSE_SERVER", "PIPEWIRE_REMOTE",
                             "AUDIODEV", "SDL_AUDIO_DEVICE_NAME"}) {
        unsetenv(name);
    }
    // Wayland and the sound servers would look for their default sockets in the runtime folder;
    // an unset bus address would let the session bus be started anew on a test's display.
    setenv("XDG_RUNTIME_DIR", "/nonexistent/vx-tests", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vx-tests/bus", 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // SDL would otherwise hold off the user's screen saver while a test window is open.
    setenv("SDL_VIDEO_ALLOW_SCREENSAVER", "1", 1);
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("VX_SOURCE_DIR", vxtest::SourceDir().c_str(), 0);
    setenv("VX_TEST_RUN", std::to_string(getpid()).c_str(), 0);
    LeaveTheDesktop();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Only the program that began the run gets here: a death test's child ends inside its test.
    vxtest::RemoveRunScratchFolder();
    return result;
}
