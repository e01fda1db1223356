#pragma once
// The graphics module's front door: the driver that scene drawing goes to, and the window that an
// OpenGL driver draws into.
//
// Thread ownership: everything here, the drivers and the window belong to the main thread, the
// one that opens the window; no other thread draws or asks.

#include "platform/graphics/draw2d.h"

#include <string>
#include <vector>

// The driver that all scene drawing goes to. Selected by SetGraphicsDriver (or a test).
TDraw2DDriver& CurrentGraphicsDriver();
// Makes driver current and remembers the default buffer flags for OpenGraphics.
void SetGraphicsDriver(TDraw2DDriver& driver, int defaultFlags = GRAPHICS_DEFAULT_FLAGS);
int GraphicsDefaultFlags();

// The OpenGL driver that a program draws through unless it picks one: the OpenGL 1.x one, but in a
// browser, whose WebGL is OpenGL ES 2 alone, the ES 2 one.
TDraw2DDriver& DefaultGLDriver();

// Opens the window of the current driver, which must be an OpenGL one: width x height client
// pixels, depth 0 = windowed, hz ignored for a window, flags ORed with the driver's default flags.
// On failure returns false and says why in reason (no display, no OpenGL, no stencil bits, ...).
bool OpenGraphics(int width, int height, int depth, int hz, int flags, std::string* reason = nullptr);
// Closes the window and its context; safe to call when none is open.
void CloseGraphics();

// Draws what the driver of the open window has collected: callers do this before their own
// OpenGL calls.
void FlushGraphics();
// Flushes the driver and OpenGL itself, so that the frame drawn so far starts rendering.
void SubmitGraphics();
// Reads the frame drawn so far (what the next flip would show) as RGB rows, top row first.
bool ReadBackRGB(std::vector<unsigned char>& rgb, int& width, int& height);
