#pragma once
// A drawing driver that records every state change and draw in order, for tests of the
// scene classes without OpenGL.

#include "platform/graphics/draw2d.h"

#include <string>
#include <vector>

struct TDrawCall {
    enum Kind { Blend, Color, Alpha, Origin, Scale, Clip, ResetClip, Clear, Image, Text, Grab, Tile, Flip };
    Kind kind;
    // Arguments as the caller gave them (before clamping): Blend a; Color a, b, c; Alpha x;
    // Origin/Scale x, y; Clip a, b, c, d = x, y, width, height; Image x, y, a = frame; Text x, y,
    // text; Grab a, b = x, y; Tile a, b, c, d = x, y, width, height; Flip a = sync.
    int a = 0, b = 0, c = 0, d = 0;
    float x = 0.0f, y = 0.0f;
    std::string text;
    const TImage* image = nullptr;
    // The drawing state after the call (clamped).
    TDraw2DGraphics state;
};

class TRecordingDraw2DDriver final : public TDraw2DDriver {
public:
    std::vector<TDrawCall> calls;

    void SetBlend(int mode) override;
    void SetColor(int r, int g, int b) override;
    void SetAlpha(float a) override;
    void SetOrigin(float x, float y) override;
    void SetScale(float sx, float sy) override;
    void SetClip(int x, int y, int width, int height) override;
    void ResetClip() override;
    void Clear() override;
    void DrawImage(TImage& image, float x, float y, int frame = 0) override;
    void DrawString(std::string_view text, float x, float y) override;
    void GrabImage(TImage& image, int x, int y) override;
    void TileImage(TImage& image, int x, int y, int width, int height) override;
    void Flip(int sync) override;

    // The recorded calls of one kind, in order.
    std::vector<TDrawCall> Only(TDrawCall::Kind kind) const;

private:
    TDrawCall& Record(TDrawCall::Kind kind);
};

// Makes a recording driver current for the lifetime of a test and restores the previous one.
class TRecordingScope {
public:
    TRecordingScope();
    ~TRecordingScope();
    TRecordingScope(const TRecordingScope&) = delete;
    TRecordingScope& operator=(const TRecordingScope&) = delete;
    TRecordingDraw2DDriver driver;

private:
    TDraw2DDriver* previous;
    int previousFlags;
};
