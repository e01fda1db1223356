#pragma once

class TDemo;

// Draws one frame into the back buffer through the stencil buffer: the mask scroller marks its
// letters, the waveforms show inside them, background, logo and credits outside.
void ComposeFrame(TDemo& demo);

// Grey of the background tile in lattice row r, column c at a beat clock value.
int BackgroundGrey(int beatClock, int row, int column);
struct TRGB {
    int r, g, b;
};
// The unclamped credits colour at a beat clock value.
TRGB CreditsColor(int beatClock);
