#pragma once
// Running programs under a private Xvfb server and observing their windows from outside with
// xdotool, xprop, xwininfo and Xlib.

#include "support/child_process.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines macros such as None.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace vxtest {

// An Xvfb server of our own on a free display number, for tests of real windows.
class XvfbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!OnPath("Xvfb")) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        ASSERT_TRUE(OnPath("xdotool") && OnPath("xprop") && OnPath("xwininfo"));
        // Xvfb picks a free display itself and tells its number, so parallel tests never collide.
        server = std::make_unique<TChild>(
            std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"},
            Environment({}, {}));
        ASSERT_TRUE(server->Started());
        while (display.empty() && server->WaitFor("\n")) {
            std::size_t start = 0;
            while (start < server->output.size() && display.empty()) {
                const std::size_t end = server->output.find('\n', start);
                if (end == std::string::npos) break;
                const std::string line = server->output.substr(start, end - start);
                if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) display = ":" + line;
                start = end + 1;
            }
        }
        ASSERT_FALSE(display.empty()) << "Xvfb did not tell its display:\n" << server->output;
        const auto end = TClock::now() + 10s;
        while (!connection && TClock::now() < end) {
            connection = XOpenDisplay(display.c_str());
            if (!connection) {
                std::this_thread::sleep_for(50ms);
            }
        }
        ASSERT_NE(connection, nullptr) << "Xvfb did not start on " << display;
    }

    void TearDown() override
    {
        if (connection) {
            XCloseDisplay(connection);
        }
    }

    // Starts a program on this server, with the x11 video driver and no message boxes.
    std::unique_ptr<TChild> Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
                                  const std::string& workingDir = "")
    {
        std::vector<std::string> env{"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "VX_NO_MESSAGE_BOX=1"};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        return std::make_unique<TChild>(argv, Environment(env, {"WAYLAND_DISPLAY"}), workingDir);
    }

    // Starts a program on this server as a desktop would: SDL picks its video driver itself, and
    // an error shows its message box.
    std::unique_ptr<TChild> StartOnDesktop(const std::vector<std::string>& argv, const std::string& workingDir)
    {
        return std::make_unique<TChild>(
            argv, Environment({"DISPLAY=" + display}, {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "VX_NO_MESSAGE_BOX"}),
            workingDir);
    }

    // Starts openbox, a small window manager, on this server and waits until it manages the
    // screen: SDL's fullscreen on X11 is asked of a window manager.
    void StartWindowManager()
    {
        windowManager = Start({"openbox", "--sm-disable"});
        ASSERT_TRUE(windowManager->Started());
        const auto until = TClock::now() + 10s;
        while (X("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") == std::string::npos &&
               TClock::now() < until) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_NE(X("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id"), std::string::npos)
            << "openbox does not manage the screen:\n" << windowManager->output;
    }

    // Where a window is on the screen and its client size, from xwininfo.
    struct TGeometry {
        int x = -1, y = -1, width = 0, height = 0;
        bool operator==(const TGeometry&) const = default;
    };
    TGeometry GeometryOf(const std::string& window)
    {
        const std::string info = X("xwininfo -id " + window);
        TGeometry g;
        std::smatch m;
        if (std::regex_search(info, m, std::regex("Absolute upper-left X: +(-?\\d+)"))) g.x = std::stoi(m[1]);
        if (std::regex_search(info, m, std::regex("Absolute upper-left Y: +(-?\\d+)"))) g.y = std::stoi(m[1]);
        if (std::regex_search(info, m, std::regex("Width: (\\d+)"))) g.width = std::stoi(m[1]);
        if (std::regex_search(info, m, std::regex("Height: (\\d+)"))) g.height = std::stoi(m[1]);
        return g;
    }
    // The window's geometry once it is the one expected, or as it is after 10 s. The whole of it:
    // a window manager may give back the size before the place.
    TGeometry WaitForGeometry(const std::string& window, const TGeometry& expected)
    {
        const auto until = TClock::now() + 10s;
        TGeometry g = GeometryOf(window);
        while (g != expected && TClock::now() < until) {
            std::this_thread::sleep_for(50ms);
            g = GeometryOf(window);
        }
        return g;
    }

    // The screen's pixels as RGB rows, top first.
    std::vector<unsigned char> ScreenRGB(int width, int height)
    {
        std::vector<unsigned char> rgb(std::size_t(width) * height * 3);
        XImage* image = XGetImage(connection, DefaultRootWindow(connection), 0, 0, width, height, AllPlanes, ZPixmap);
        if (!image) return {};
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                unsigned char* out = &rgb[(std::size_t(y) * width + x) * 3];
                out[0] = (pixel >> 16) & 255;
                out[1] = (pixel >> 8) & 255;
                out[2] = pixel & 255;
            }
        }
        XDestroyImage(image);
        return rgb;
    }

    std::string X(const std::string& command) { return RunCommand("DISPLAY=" + display + " timeout 10 " + command); }

    // The first window id that xdotool printed; empty when it printed only errors, as it may
    // while windows come and go.
    static std::string WindowIdIn(const std::string& found)
    {
        std::istringstream lines(found);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return line;
        }
        return {};
    }

    // The window captioned "Vornitrax", searched for again when xdotool dies on a window that
    // vanishes under it; empty when none has come after 20 s.
    std::string FindWindow()
    {
        const auto until = TClock::now() + 20s;
        std::string window = WindowIdIn(X("xdotool search --sync --name '^Vornitrax$'"));
        while (window.empty() && TClock::now() < until) {
            std::this_thread::sleep_for(50ms);
            window = WindowIdIn(X("xdotool search --sync --name '^Vornitrax$'"));
        }
        return window;
    }

    // Captioned "Vornitrax", 800 x 600 client pixels, centred on the 1024 x 768 screen, and not
    // resizable: the size hints pin it to 800 x 600.
    void ExpectTheDemoWindow(const std::string& window)
    {
        EXPECT_NE(X("xprop -id " + window + " WM_NAME").find("\"Vornitrax\""), std::string::npos);
        const std::string hints = X("xprop -id " + window + " WM_NORMAL_HINTS");
        EXPECT_NE(hints.find("minimum size: 800 by 600"), std::string::npos) << hints;
        EXPECT_NE(hints.find("maximum size: 800 by 600"), std::string::npos) << hints;
        const std::string info = X("xwininfo -id " + window);
        EXPECT_NE(info.find("Width: 800\n"), std::string::npos) << info;
        EXPECT_NE(info.find("Height: 600\n"), std::string::npos) << info;
        EXPECT_NE(info.find("Absolute upper-left X:  112\n"), std::string::npos) << info;
        EXPECT_NE(info.find("Absolute upper-left Y:  84\n"), std::string::npos) << info;
    }

    void HoldEscape(const std::string& window)
    {
        X("xdotool mousemove --window " + window + " 20 20");
        X("xdotool windowfocus --sync " + window);
        X("xdotool keydown Escape");
    }

    // Escape held until the program ends by itself, which must be with exit code 0 within 10 s.
    void EndWithEscape(const std::string& window, TChild& program)
    {
        HoldEscape(window);
        const std::optional<int> code = program.Exit(std::chrono::seconds(10));
        X("xdotool keyup Escape");
        ASSERT_TRUE(code.has_value()) << "still running 10 s after Escape; output:\n" << program.output;
        EXPECT_EQ(*code, 0) << program.output;
    }

    // A window captioned title, as xwininfo lists it: SDL captions its message boxes in UTF-8,
    // which xdotool's name search does not read. Its decimal id and size, or none in time.
    struct TListedWindow {
        std::string id;
        int width = 0;
        int height = 0;
    };
    std::optional<TListedWindow> WaitForListedWindow(const std::string& title)
    {
        std::string tree;
        const std::regex captioned("(0x[0-9a-f]+) \"" + title + "\": \\(\\)\\s+(\\d+)x(\\d+)");
        std::smatch found;
        const auto until = TClock::now() + 10s;
        while (!std::regex_search(tree, found, captioned) && TClock::now() < until) {
            std::this_thread::sleep_for(50ms);
            tree = X("xwininfo -root -tree");
        }
        if (found.empty()) return std::nullopt;
        return TListedWindow{std::to_string(std::stoul(found[1].str(), nullptr, 16)), std::stoi(found[2].str()),
                             std::stoi(found[3].str())};
    }

    // Ends the server by its process id with the signal, as a crash (SIGKILL) or the end of a
    // session (SIGTERM) would, and waits until it has gone; the test's own connection goes first.
    void EndServer(int signal)
    {
        if (connection) {
            XCloseDisplay(connection);
            connection = nullptr;
        }
        server->Signal(signal);
        server->ExitOrKill(10s);
    }

    void SendDeleteWindow(const std::string& window)
    {
        const Window id = std::stoul(window);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(connection, id, False, NoEventMask, &event);
        XFlush(connection);
    }

    // Set before SetUp: the screen's width x height x depth.
    std::string screen = "1024x768x24";
    std::string display;
    std::unique_ptr<TChild> server;
    std::unique_ptr<TChild> windowManager;  // ended before the server
    Display* connection = nullptr;
};


}  // namespace vxtest
