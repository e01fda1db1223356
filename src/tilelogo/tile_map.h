#pragma once
// The isometric tile logo: a map file of up to 44 x 6 marked cells, one tile per cell, drawn
// in four coloured layers lifted by the band amplitudes of both channels.

#include <memory>
#include <span>
#include <string_view>
#include <vector>

class TImage;
class TStream;

class TTile {
public:
    static constexpr int XPERX = 16;
    static constexpr int XPERY = 16;
    static constexpr int YPERX = -8;
    static constexpr int YPERY = 8;

    int ix = 0;
    int iy = 0;
    int x = 0;
    int y = 0;
    int listensIdx = 0;
    float listensLf = 0.0f;
    float listensRt = 0.0f;

    TTile& Init(int ix, int iy, float lf, float rt);
    // Draws the tile once, lifted by the given share of its current bounce.
    void Draw(float fraction);
};

class TTileMap {
public:
    static constexpr int WIDTH = 44;
    static constexpr int HEIGHT = 6;

    // The one tile picture of the program; a null image makes the tiles draw nothing.
    static std::shared_ptr<TImage> tileImage;
    // The analysers' own amplitude arrays, seen in place (never copied); empty before Init.
    static std::span<const float> lfAmps;
    static std::span<const float> rtAmps;

    int x = 2;
    int y = 476;
    std::vector<TTile> tiles;

    // Reads six lines of the map at path and appends one tile per marked cell. Throws
    // std::invalid_argument when an array holds fewer than WIDTH entries and
    // std::runtime_error, naming the path, when the file cannot be opened.
    TTileMap& Init(std::string_view path, const std::vector<float>& lfAmpsArray,
                   const std::vector<float>& rtAmpsArray);
    // The same from a stream that is already open; the path version opens one and calls this.
    TTileMap& Init(TStream& stream, const std::vector<float>& lfAmpsArray, const std::vector<float>& rtAmpsArray);
    void Draw();
    static void SetLayerBlendings(int layer);
};
