#pragma once
// The SDL window and OpenGL context behind OpenGraphics, for the platform layer only.
//
// Thread ownership: the window, its context and the generation count belong to the main thread,
// on which the context is current; the display's loss guard reads only DisplayLost.

#include <string>

// The OpenGL a context speaks (opengl.h).
enum class TGLContextKind : int;

// Checks a request before anything is closed: windowed only (depth 0), a positive size.
bool GraphicsWindowRequestValid(int width, int height, int depth, std::string* reason);
// Opens the window and a context of the kind with the buffer flags, closing any open one; a new
// generation begins. On failure says why (no display, no OpenGL, no stencil bits, ...).
bool OpenGraphicsWindow(int width, int height, int flags, TGLContextKind kind, std::string* reason);
void CloseGraphicsWindow();
bool GraphicsWindowOpen();

// Shows the back buffer; sync 0 = swap interval 0, no wait for the vertical blank.
void SwapGraphicsWindow(int sync);
// Increases with every context made: an OpenGL object belongs to the generation it was made in,
// and is deleted only while that generation's context is open.
unsigned GraphicsGeneration();
// The client size that the window was opened with (its frame's size), 0 x 0 when none is open.
void GraphicsSize(int& width, int& height);
// The pixels of the window's OpenGL buffer now: the frame's size in the window, the screen's in
// fullscreen; 0 x 0 when none is open.
void GraphicsDrawableSize(int& width, int& height);
// Switches between the window and SDL's desktop fullscreen, where the pointer is hidden. Back in
// the window, it has its own size again, centred.
void ToggleGraphicsFullscreen();
