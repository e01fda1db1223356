#pragma once
// The frame compositing: the scene objects drawn through the stencil buffer.

#include "platform/graphics/image.h"
#include "scroller/wavy_scrolling_text.h"
#include "tilelogo/tile_map.h"

#include <vector>

// What one frame draws, borrowed from the demo driver for the length of the frame.
struct TFrameScene {
    TWavyScrollingText& maskScroller;
    TWavyScrollingText& creditsScroller;
    TTileMap& tileMap;
    TImage& waveformImage;
    TImage& tileBackgroundImage;
    const std::vector<float>& leftSamples;
    const std::vector<float>& rightSamples;
    int beatClock;
};

// Draws one frame into the back buffer through the stencil buffer: the mask scroller marks its
// letters, the waveforms show inside them, background, logo and credits outside.
void ComposeFrame(const TFrameScene& scene);

// Grey of the background tile in lattice row r, column c at a beat clock value.
int BackgroundGrey(int beatClock, int row, int column);
struct TRGB {
    int r, g, b;
};
// The unclamped credits colour at a beat clock value.
TRGB CreditsColor(int beatClock);
