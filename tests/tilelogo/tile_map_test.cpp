/*
 * Checks how TTileMap turns a text file into tiles and draws them in four layers that rise with
 * two amplitude arrays. The fixture writes given bytes to a new file, lets Init read it, and the
 * tests compare the tiles' cells or the recorded draw calls. The tile image and the amplitude
 * views are static members of TTileMap, so they are set before each test and cleared after it.
 * Init points the views at left and right, which a test may change after the map is made.
 */
#include "tilelogo/tile_map.h"

#include "platform/graphics/image.h"
#include "support/folders.h"
#include "support/recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vxtest;

using Cells = std::vector<std::pair<int, int>>;  // (ix, iy) of each tile, in order

Cells CellsOf(const TTileMap& map)
{
    Cells cells;
    for (const TTile& t : map.tiles) cells.emplace_back(t.ix, t.iy);
    return cells;
}

std::string Repeat(std::string_view piece, int times)
{
    std::string out;
    for (int n = 0; n < times; ++n) out += piece;
    return out;
}

// Counts in int, since a char counter could not get past 255 to end the loop.
std::string ByteRange(int first, int last)
{
    std::string out;
    for (int b = first; b <= last; ++b) out.push_back(static_cast<char>(b));
    return out;
}

Cells Row(int row, int first, int last)
{
    Cells cells;
    for (int c = first; c <= last; ++c) cells.emplace_back(c, row);
    return cells;
}

Cells Join(std::initializer_list<Cells> parts)
{
    Cells out;
    for (const Cells& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Writes map files, initialises maps from them through a backslash path, and keeps the
// class-level state of one test from leaking into the next.
class TileMapTest : public ::testing::Test {
protected:
    // Exactly WIDTH long, the shortest that Init takes; RefusesShortAmplitudeArrays tries one
    // less.
    std::vector<float> left = std::vector<float>(TTileMap::WIDTH, 0.0f);
    std::vector<float> right = std::vector<float>(TTileMap::WIDTH, 0.0f);
    std::shared_ptr<TImage> image = std::make_shared<TImage>();

    void SetUp() override
    {
        dir = ScratchDir("tilelogo");
        TTileMap::tileImage = image;
        TTileMap::lfAmps = {};
        TTileMap::rtAmps = {};
    }

    void TearDown() override
    {
        // The views would otherwise outlast left and right, which die with the fixture.
        TTileMap::tileImage.reset();
        TTileMap::lfAmps = {};
        TTileMap::rtAmps = {};
    }

    // The path of a new map file with these bytes, written with backslash separators.
    std::string WriteMap(const std::string& bytes)
    {
        const std::filesystem::path file = dir / ("map" + std::to_string(++files) + ".txt");
        // Binary, so that CR and LF reach the reader as given. The stream is a temporary and
        // closes at the end of the statement, before Init opens the file.
        std::ofstream(file, std::ios::binary) << bytes;
        std::string path = file.string();
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }

    TTileMap MapOf(const std::string& bytes)
    {
        TTileMap map;
        map.Init(WriteMap(bytes), left, right);
        return map;
    }

    std::vector<float> ImageYs(TTileMap& map)
    {
        std::vector<float> ys;
        for (const TDrawCall& call : DrawAndRecord(map).Only(TDrawCall::Image)) ys.push_back(call.y);
        return ys;
    }

private:
    std::filesystem::path dir;
    int files = 0;
};

TEST_F(TileMapTest, MapBytesGiveTheirTiles)
{
    struct Case {
        const char* name;
        // A std::string because one case holds a NUL, which would cut a plain literal short; that
        // case gives its length, 4.
        std::string bytes;
        Cells cells;
    };
    const std::string bom = "\xEF\xBB\xBF";
    // A space takes a column without a tile, CR takes no column, and LF or NUL starts the next
    // row; other bytes, even control bytes and a byte-order mark, become tiles. In "a\r b" the b
    // therefore stands in column 2. Columns end at 43 and rows at 5: of 60 characters 16 are
    // dropped, not wrapped, and a seventh line is ignored. The CR-alone case joins into one line,
    // "a ba ba b" and so on, with tiles in columns 0, 2, 3, 5, 6 up to 42.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"spaces only", "     \n  \n   ", {}},
        {"ab", "ab", {{0, 0}, {1, 0}}},
        {"LF", "a b\n c\n", {{0, 0}, {2, 0}, {1, 1}}},
        {"CR LF", "a b\r\n c\r\n", {{0, 0}, {2, 0}, {1, 1}}},
        {"CR within a line", "a\r b", {{0, 0}, {2, 0}}},
        {"CR alone", Repeat("a b\r", 20), Join({Row(0, 0, 0), Row(0, 2, 3), Row(0, 5, 6), Row(0, 8, 9),
                                                Row(0, 11, 12), Row(0, 14, 15), Row(0, 17, 18), Row(0, 20, 21),
                                                Row(0, 23, 24), Row(0, 26, 27), Row(0, 29, 30), Row(0, 32, 33),
                                                Row(0, 35, 36), Row(0, 38, 39), Row(0, 41, 42)})},
        {"NUL ends a line", std::string("a\0 b", 4), {{0, 0}, {1, 1}}},
        {"tab and control bytes", "\t \x01 \x7f", {{0, 0}, {2, 0}, {4, 0}}},
        {"bytes 128 to 255", ByteRange(128, 171) + "\n" + ByteRange(172, 215) + "\n" + ByteRange(216, 255),
         Join({Row(0, 0, 43), Row(1, 0, 43), Row(2, 0, 39)})},
        {"UTF-8 byte-order mark", bom + "a b\nc", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {5, 0}, {0, 1}}},
        {"60 characters", std::string(60, 'x'), Row(0, 0, 43)},
        {"seven lines", Repeat("x\n", 7), {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}},
        {"short and missing lines", "\n\n  x", {{2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CellsOf(MapOf(c.bytes)), c.cells);
    }
}

TEST_F(TileMapTest, TilesTakeTheirWeightsAndPlaceFromTheirCell)
{
    struct Weights {
        float lf, rt;
    };
    // Row r hears the left with r / 6 and the right with the rest. The comparison is exact, so the
    // digits keep the float rounding: 1 - 0.8333333f gives 0.16666669f, not the 0.16666667f
    // nearest to 1 / 6.
    const Weights byRow[] = {{0.0f, 1.0f},       {0.16666667f, 0.8333333f}, {0.33333334f, 0.6666666f},
                             {0.5f, 0.5f},       {0.6666667f, 0.3333333f},  {0.8333333f, 0.16666669f}};
    TTileMap map = MapOf("x\n x\n  x\n   x\n    x\n     x\n");
    ASSERT_EQ(map.tiles.size(), 6u);
    for (int r = 0; r < 6; ++r) {
        SCOPED_TRACE(r);
        const TTile& t = map.tiles[r];
        EXPECT_EQ(t.ix, r);
        EXPECT_EQ(t.listensIdx, r);
        EXPECT_EQ(t.listensLf, byRow[r].lf);
        EXPECT_EQ(t.listensRt, byRow[r].rt);
        EXPECT_EQ(t.x, 16 * r + 16 * r);
        EXPECT_EQ(t.y, 8 * r - 8 * r);
    }
    // On the diagonal above, y is 0 for every tile, so a cell with unequal indices checks the
    // signs: 16 * (43 + 5) = 768 and 8 * (5 - 43) = -304.
    const TTile far = TTile().Init(43, 5, 0.0f, 1.0f);
    EXPECT_EQ(far.x, 768);
    EXPECT_EQ(far.y, -304);
}

TEST_F(TileMapTest, KeepsTheAnalysersArraysThemselves)
{
    TTileMap map = MapOf("x");
    EXPECT_EQ(TTileMap::lfAmps.data(), left.data());
    EXPECT_EQ(TTileMap::rtAmps.data(), right.data());
    EXPECT_EQ(TTileMap::lfAmps.size(), left.size());

    // Changed after Init: a copy would still hold 0. Row 0 hears the right alone, so 0.1 lifts by
    // 20, and the last image belongs to the layer with the whole lift.
    right[0] = 0.1f;
    EXPECT_EQ(ImageYs(map).back(), -20.0f);
}

TEST_F(TileMapTest, DrawsLayerMajorWithTheLayerStates)
{
    TTileMap map = MapOf("ab");
    const std::vector<TDrawCall> calls = DrawAndRecord(map).calls;

    struct Layer {
        int blend, r, g, b;
        float alpha;
    };
    const Layer layers[] = {{3, 255, 128, 0, 1.0f}, {3, 96, 0, 255, 0.75f}, {4, 128, 255, 240, 0.75f},
                            {3, 255, 0, 132, 0.5f}};
    // Two origin calls enclose four layers of five calls: blend, colour, alpha, then both tiles.
    // Layer n therefore starts at 1 + 5 * n.
    ASSERT_EQ(calls.size(), 2u + 4u * 5u);
    EXPECT_EQ(calls[0].kind, TDrawCall::Origin);
    EXPECT_EQ(calls[0].x, 2.0f);
    EXPECT_EQ(calls[0].y, 476.0f);
    for (int layer = 0; layer < 4; ++layer) {
        SCOPED_TRACE(layer);
        const TDrawCall* c = &calls[1 + 5 * layer];
        EXPECT_EQ(c[0].kind, TDrawCall::Blend);
        EXPECT_EQ(c[0].a, layers[layer].blend);
        EXPECT_EQ(c[1].kind, TDrawCall::Color);
        EXPECT_EQ(c[1].a, layers[layer].r);
        EXPECT_EQ(c[1].b, layers[layer].g);
        EXPECT_EQ(c[1].c, layers[layer].b);
        EXPECT_EQ(c[2].kind, TDrawCall::Alpha);
        EXPECT_EQ(c[2].x, layers[layer].alpha);
        EXPECT_EQ(c[3].kind, TDrawCall::Image);
        EXPECT_EQ(c[3].image, image.get());
        EXPECT_EQ(c[3].a, 0);
        EXPECT_EQ(c[3].x, 0.0f);  // tile A
        EXPECT_EQ(c[4].kind, TDrawCall::Image);
        EXPECT_EQ(c[4].x, 16.0f);  // tile B
    }
    EXPECT_EQ(calls.back().kind, TDrawCall::Origin);
    EXPECT_EQ(calls.back().x, 0.0f);
    EXPECT_EQ(calls.back().y, 0.0f);

    // The column-1 tile rests with its corner at (18, 468) of the screen.
    const TDrawCall& b = calls[5];
    // The recorded position is relative to the origin: 2 + 16 = 18 and 476 - 8 = 468.
    EXPECT_EQ(b.x + b.state.origin_x, 18.0f);
    EXPECT_EQ(b.y + b.state.origin_y, 468.0f);
}

TEST_F(TileMapTest, LayersShowTheirShareOfTheLift)
{
    struct Case {
        const char* name;
        std::string bytes;
        float lf, rt;
        float rest;
        std::vector<float> lifts;  // above rest, layers 0 to 3
    };
    // The lift is the weighted amplitude times 200, cut to a whole number; layer n shows (n + 1) /
    // 4 of it. In row 3, 0.5 * 0.5 + 0.5 * 0.25 = 0.375 gives 75, and layer 0 rises by 18.75. A
    // right amplitude of 0.016 in row 0 gives 3.2, cut to 3, whose quarter 0.75 stays a fraction.
    const std::vector<Case> cases = {
        {"row 3 lift of 75", "\n\n\nx", 0.5f, 0.25f, 24.0f, {18.75f, 37.5f, 56.25f, 75.0f}},
        {"75.9 truncates to 75", "\n\n\nx", 0.759f, 0.0f, 24.0f, {18.75f, 37.5f, 56.25f, 75.0f}},
        {"lift 3 is not rounded", "x", 0.0f, 0.016f, 0.0f, {0.75f, 1.5f, 2.25f, 3.0f}},
        {"row 0 is deaf to the left", "x", 1.0f, 0.0f, 0.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        left[0] = c.lf;
        right[0] = c.rt;
        TTileMap map = MapOf(c.bytes);
        const std::vector<float> ys = ImageYs(map);
        ASSERT_EQ(ys.size(), 4u);
        for (int layer = 0; layer < 4; ++layer) EXPECT_EQ(ys[layer], c.rest - c.lifts[layer]) << layer;
    }
}

TEST_F(TileMapTest, DrawWithoutTilesSetsOnlyTheStates)
{
    const auto kinds = [](const std::vector<TDrawCall>& calls) {
        std::vector<TDrawCall::Kind> out;
        for (const TDrawCall& call : calls) out.push_back(call.kind);
        return out;
    };
    std::vector<TDrawCall::Kind> expected{TDrawCall::Origin};
    for (int layer = 0; layer < 4; ++layer) {
        expected.insert(expected.end(), {TDrawCall::Blend, TDrawCall::Color, TDrawCall::Alpha});
    }
    expected.push_back(TDrawCall::Origin);

    TTileMap fresh;
    EXPECT_EQ(kinds(DrawAndRecord(fresh).calls), expected);

    TTileMap blank = MapOf("    \n");
    EXPECT_EQ(kinds(DrawAndRecord(blank).calls), expected);

    TTileMap imageless = MapOf("ab");
    // Removed only after the other two maps were drawn, since all maps share the image.
    TTileMap::tileImage.reset();
    EXPECT_EQ(kinds(DrawAndRecord(imageless).calls), expected);
}

TEST_F(TileMapTest, OtherLayersChangeNothing)
{
    TRecordingScope scope;
    // The nearest values on each side of the valid layers 0 to 3.
    TTileMap::SetLayerBlendings(-1);
    TTileMap::SetLayerBlendings(4);
    EXPECT_TRUE(scope.driver.calls.empty());
}

TEST_F(TileMapTest, RefusesShortAmplitudeArrays)
{
    const std::string path = WriteMap("ab");
    const std::vector<float> shortArray(TTileMap::WIDTH - 1, 0.0f);
    TTileMap map;
    EXPECT_THROW(map.Init(path, shortArray, right), std::invalid_argument);
    // Here the left array is good, so lfAmps stays empty only if Init checks both before storing
    // either.
    EXPECT_THROW(map.Init(path, left, shortArray), std::invalid_argument);
    EXPECT_TRUE(map.tiles.empty());
    EXPECT_TRUE(TTileMap::lfAmps.empty());
}

TEST_F(TileMapTest, MissingFileNamesThePathAndTheReason)
{
    TTileMap map;
    try {
        map.Init("media\\no such map.txt", left, right);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("media\\no such map.txt"), std::string::npos) << message;
        EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
    }
    EXPECT_TRUE(map.tiles.empty());
}

}  // namespace
