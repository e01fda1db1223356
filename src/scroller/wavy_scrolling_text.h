#pragma once
// One line of text scrolling right to left in fractions of a cell, each character riding a
// moving sine wave.

#include <string>
#include <string_view>

class TWavyScrollingText {
public:
    // Width of one character cell at scale 1: the advance of the built-in font.
    static constexpr int CWIDTH = 8;

    std::u16string txt;
    int y = 0;
    int scale = 0;
    float speed = 0.0f;
    float foffset = 0.0f;
    int offset = 0;
    float dtfreq = 0.0f;
    float sfreq = 0.0f;
    int amp = 0;
    float phase = 0.0f;
    int strlength = 0;
    int maxchars = 0;

    // Throws std::invalid_argument for a scale below 1 (the slot count divides by it).
    TWavyScrollingText& Init(std::u16string_view text, int y, int scale);
    void DefineMovement(float speed, float dtfreq, float sfreq, int amp);
    void Update();
    void Draw();
};
