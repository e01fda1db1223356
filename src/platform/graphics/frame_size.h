#pragma once
// The 800 x 600 pixels that every part lays out its screen coordinates in: the size the demo opens
// its window at, and a fixed width and height wherever a part spans them, never read back from
// the window.

inline constexpr int FRAME_WIDTH = 800;
inline constexpr int FRAME_HEIGHT = 600;
