#pragma once
// The frame compositing: the scene objects drawn through the stencil buffer.

#include "platform/graphics/frame_size.h"
#include "platform/graphics/image.h"
#include "scroller/wavy_scrolling_text.h"
#include "tilelogo/tile_map.h"

#include <array>
#include <cstddef>
#include <vector>

// What the fast path keeps from frame to frame: the periods of the background it has drawn, one
// for each set of tile greys (they repeat every 90 beat clock units, so there are few), with the
// image, clear colour and place they were drawn with, so that any change starts afresh.
struct TFrameCache {
    static constexpr std::size_t MAX_CELLS = 128;
    struct TCell {
        std::vector<int> greys;
        TImage image;
    };
    TImage background;
    std::array<int, 3> clear{};
    int top = 0;
    std::vector<TCell> cells;
};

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
    // Where the fast path keeps what earlier frames drew; without one it draws everything afresh.
    TFrameCache* cache = nullptr;
};

// Draws one frame into the back buffer through the stencil buffer: the mask scroller marks its
// letters, the waveforms show inside them, background, logo and credits outside. Software
// rendering pays per fragment, so it sends far fewer of them than one draw per image would.
void ComposeFrame(const TFrameScene& scene);
// The same frame, pixel for pixel, drawn one image at a time as the steps describe it: what the
// fast path is checked against.
void ComposeFrameReference(const TFrameScene& scene);

// Grey of the background tile in lattice row r, column c at a beat clock value.
int BackgroundGrey(int beatClock, int row, int column);
struct TRGB {
    int r, g, b;
};
// The unclamped credits colour at a beat clock value.
TRGB CreditsColor(int beatClock);
