#include "demo/compositing.h"

#include "platform/system/degrees.h"
#include "platform/graphics/draw2d.h"
#include "platform/graphics/opengl.h"

namespace {

constexpr int WAVEFORM_POINTS = 400;

void MaskPass(TDraw2DDriver& driver, const TFrameScene& scene)
{
    driver.Flush();
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    driver.SetBlend(SOLIDBLEND);
    driver.SetAlpha(1.0f);
    scene.maskScroller.Draw();
}

void DrawWaveform(TDraw2DDriver& driver, TImage& image, const std::vector<float>& samples)
{
    for (int j = 0; j < WAVEFORM_POINTS && j < static_cast<int>(samples.size()); ++j) {
        driver.DrawImage(image, float(2 * j - 8), samples[j] * 32.0f, 0);
    }
}

void WaveformPass(TDraw2DDriver& driver, const TFrameScene& scene)
{
    driver.Flush();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilFunc(GL_EQUAL, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    driver.SetBlend(ALPHABLEND);
    driver.SetOrigin(0.0f, -62.0f);
    driver.SetScale(1.0f, 1.0f);

    driver.SetColor(255, 0, 0);
    DrawWaveform(driver, scene.waveformImage, scene.leftSamples);

    driver.SetColor(0, 0, 255);
    driver.Flush();
    // Blue and alpha only, so that the red of the left channel stays where both overlap.
    glColorMask(GL_FALSE, GL_FALSE, GL_TRUE, GL_TRUE);
    DrawWaveform(driver, scene.waveformImage, scene.rightSamples);
}

void OutsidePassSetup(TDraw2DDriver& driver)
{
    driver.Flush();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilFunc(GL_EQUAL, 0, 0xFF);
    driver.SetBlend(ALPHABLEND);
    driver.SetScale(1.0f, 1.0f);
    driver.SetOrigin(2.0f, -12.0f);
}

void BackgroundPattern(TDraw2DDriver& driver, const TFrameScene& scene)
{
    for (int r = -1; r <= 38; ++r) {
        for (int c = -1; c <= 13; ++c) {
            const int grey = BackgroundGrey(scene.beatClock, r, c);
            driver.SetColor(grey, grey, grey);
            driver.DrawImage(scene.tileBackgroundImage, float(64 * c + 32 * (r % 2)), float(16 * r), 0);
        }
    }
}

void Credits(TDraw2DDriver& driver, const TFrameScene& scene)
{
    driver.SetBlend(ALPHABLEND);
    driver.SetAlpha(1.0f);
    const TRGB color = CreditsColor(scene.beatClock);
    driver.SetColor(color.r, color.g, color.b);
    scene.creditsScroller.Draw();
}

}  // namespace

int BackgroundGrey(int beatClock, int row, int column)
{
    const int a = column - row / 2 + 20;
    const int b = row + a + 1;
    // In double: 4 * beatClock would overflow 32 bits long before the clock itself does.
    const double phase = 4.0 * beatClock + 90 * (a % 2) + 180 * (b % 2);
    return static_cast<int>(48.0 + 16.0 * SinDegrees(phase));
}

TRGB CreditsColor(int beatClock)
{
    const double angle = beatClock;
    return TRGB{
        static_cast<int>(127.0 + 256.0 * CosDegrees(angle)),
        static_cast<int>(127.0 + 256.0 * CosDegrees(angle + 120.0)),
        static_cast<int>(127.0 + 256.0 * CosDegrees(angle + 240.0)),
    };
}

void ComposeFrame(const TFrameScene& scene)
{
    TDraw2DDriver& driver = CurrentGraphicsDriver();
    driver.Clear();
    driver.Flush();
    glClear(GL_STENCIL_BUFFER_BIT);
    MaskPass(driver, scene);
    WaveformPass(driver, scene);
    OutsidePassSetup(driver);
    BackgroundPattern(driver, scene);
    driver.SetOrigin(0.0f, 0.0f);
    scene.tileMap.Draw();
    Credits(driver, scene);
}
