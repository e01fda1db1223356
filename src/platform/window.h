#pragma once
// The SDL window and OpenGL context behind OpenGraphics, for the platform layer only.

// Shows the back buffer; sync 0 = swap interval 0, no wait for the vertical blank.
void SwapGraphicsWindow(int sync);
// Increases with every context made: an OpenGL object belongs to the generation it was made in,
// and is deleted only while that generation's context is open.
unsigned GraphicsGeneration();
// The client size of the open window, 0 x 0 when none is open.
void GraphicsSize(int& width, int& height);
