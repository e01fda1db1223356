/*
 * Takes the place of a real drawing driver and turns each call into an entry of one growing list.
 * Setters update the drawing state first and then store their arguments beside a copy of it; draws
 * store theirs with the state as it stands. The scope class makes such a driver current and later
 * puts the earlier one back.
 */
#include "support/recording_driver.h"

#include "platform/graphics/graphics.h"

TDrawCall& TRecordingDraw2DDriver::Record(TDrawCall::Kind kind)
{
    // The reference points into calls, and the next entry may move the vector's contents, so a
    // caller fills it in before recording again. Fields it leaves alone keep their defaults.
    TDrawCall& call = calls.emplace_back();
    call.kind = kind;
    return call;
}

void TRecordingDraw2DDriver::SetBlend(int mode)
{
    // Changed before the copy below; the other way round, each entry would show the state before
    // its own call.
    state.SetBlend(mode);
    TDrawCall& call = Record(TDrawCall::Blend);
    call.a = mode;
    call.state = state;
}

void TRecordingDraw2DDriver::SetColor(int r, int g, int b)
{
    state.SetColor(r, g, b);
    TDrawCall& call = Record(TDrawCall::Color);
    call.a = r;
    call.b = g;
    call.c = b;
    call.state = state;
}

void TRecordingDraw2DDriver::SetAlpha(float a)
{
    state.SetAlpha(a);
    TDrawCall& call = Record(TDrawCall::Alpha);
    call.x = a;
    call.state = state;
}

void TRecordingDraw2DDriver::SetOrigin(float x, float y)
{
    state.SetOrigin(x, y);
    TDrawCall& call = Record(TDrawCall::Origin);
    call.x = x;
    call.y = y;
    call.state = state;
}

void TRecordingDraw2DDriver::SetScale(float sx, float sy)
{
    state.SetScale(sx, sy);
    TDrawCall& call = Record(TDrawCall::Scale);
    call.x = sx;
    call.y = sy;
    call.state = state;
}

void TRecordingDraw2DDriver::SetClip(int x, int y, int width, int height)
{
    state.SetClip(x, y, width, height);
    TDrawCall& call = Record(TDrawCall::Clip);
    call.a = x;
    call.b = y;
    call.c = width;
    call.d = height;
    call.state = state;
}

void TRecordingDraw2DDriver::ResetClip()
{
    state.ResetClip();
    Record(TDrawCall::ResetClip).state = state;
}

void TRecordingDraw2DDriver::Clear()
{
    Record(TDrawCall::Clear).state = state;
}

void TRecordingDraw2DDriver::DrawImage(TImage& image, float x, float y, int frame)
{
    TDrawCall& call = Record(TDrawCall::Image);
    // Just the address is kept: enough to tell which image was drawn, but to be followed only
    // while that image lives.
    call.image = &image;
    call.x = x;
    call.y = y;
    call.a = frame;
    call.state = state;
}

void TRecordingDraw2DDriver::DrawString(std::string_view text, float x, float y)
{
    TDrawCall& call = Record(TDrawCall::Text);
    // A copy, because the viewed characters may be gone when a test reads the entry.
    call.text = std::string(text);
    call.x = x;
    call.y = y;
    call.state = state;
}

void TRecordingDraw2DDriver::GrabImage(TImage& image, int x, int y)
{
    // Notes the request alone; the image's pixels stay as they were.
    TDrawCall& call = Record(TDrawCall::Grab);
    call.image = &image;
    call.a = x;
    call.b = y;
    call.state = state;
}

void TRecordingDraw2DDriver::TileImage(TImage& image, int x, int y, int width, int height)
{
    TDrawCall& call = Record(TDrawCall::Tile);
    call.image = &image;
    call.a = x;
    call.b = y;
    call.c = width;
    call.d = height;
    call.state = state;
}

void TRecordingDraw2DDriver::Flip(int sync)
{
    // A flip does not empty the list, so its entry marks where one frame ends and the next begins.
    TDrawCall& call = Record(TDrawCall::Flip);
    call.a = sync;
    call.state = state;
}

std::vector<TDrawCall> TRecordingDraw2DDriver::Only(TDrawCall::Kind kind) const
{
    std::vector<TDrawCall> out;
    for (const TDrawCall& call : calls) {
        if (call.kind == kind) out.push_back(call);
    }
    return out;
}

TRecordingScope::TRecordingScope()
    : previous(&CurrentGraphicsDriver()), previousFlags(GraphicsDefaultFlags())
{
    SetGraphicsDriver(driver, previousFlags);
}

TRecordingScope::~TRecordingScope()
{
    // Runs before the driver member is destroyed, so the current driver is a live one throughout.
    // Nested scopes must end in reverse order.
    SetGraphicsDriver(*previous, previousFlags);
}
