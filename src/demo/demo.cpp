#include "demo/demo.h"

#include "demo/compositing.h"
#include "platform/audio/sample_loader.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/opengl.h"
#include "platform/system/app.h"
#include "platform/system/input.h"

#include <climits>
#include <cmath>
#include <exception>

namespace {

std::string LoadFailure(const char* path, const std::string& reason)
{
    return std::string("cannot load \"") + path + "\": " + reason;
}

}  // namespace

std::array<int, BAND_COUNT> BuildBandFrequencies()
{
    std::array<int, BAND_COUNT> freqs{};
    for (int i = 0; i < BAND_COUNT; ++i) freqs[i] = 50 + 20 * i;
    return freqs;
}

namespace {

constexpr const char16_t* CREDITS_PIECES[] = {
    u"CODE BY TARNWELL * ",
    u"GRAPHICS BY TARNWELL * ",
    u"MUSIC BY QUILLFEN (A.K.A. TARNWELL) * ",
    u"KYX #81 BY MORWENSTAR * ",
    u"CRACKED WITH PELLIX * ",
    u"GRAPHICS POWERED BY OGL * ",
    u"GRAPHICS CREATED WITH PHOTOSHOP AND INKSCAPE * ",
    u"MUSIC CREATED WITH FL STUDIO * ",
    u"SPECIAL THANKS TO TORSKE FOR ALSO PARTICIPATING * ",
    u"SUPPLEMENTARY SPECIAL THANKS TO VELMARIN FOR ALSO PARTICIPATING * ",
    u"BONUS THANKS TO GOSTRA FOR ALSO PARTICIPATING * ",
    u"AND EXTRA SPECIAL THANKS TO YOU FOR WATCHING AND STAYING SO LONG * ",
    u"KEEP THE KYXJAM ALIVE! * ",
};
// The pieces that speak of the demo's own music.
constexpr std::size_t COMPOSER_PIECE = 2, MUSIC_TOOL_PIECE = 7;

}  // namespace

std::u16string CreditsText()
{
    std::u16string text;
    for (const char16_t* piece : CREDITS_PIECES) text += piece;
    return text;
}

std::u16string CreditsTextFor(std::u16string_view track)
{
    std::u16string text;
    for (std::size_t i = 0; i < std::size(CREDITS_PIECES); ++i) {
        if (i == COMPOSER_PIECE) {
            text += u"MUSIC: ";
            text += track;
            text += u" * ";
        } else if (i != MUSIC_TOOL_PIECE) {
            text += CREDITS_PIECES[i];
        }
    }
    return text;
}

int AdvanceBeatClock(int beatClock, float left, float right)
{
    const double loudness = std::sqrt(double(left) * left + double(right) * right);
    const double next = std::trunc(beatClock + std::pow(loudness, 3.0) * 100.0);
    // The clock is only ever used as an angle in degrees, so after days of loud music it is
    // brought back by whole turns instead of overflowing its 32 bits.
    if (next > INT_MAX) return static_cast<int>(std::fmod(next, 360.0));
    return static_cast<int>(next);
}

TDemoOptions TDemoOptions::Headless(TDraw2DDriver* driver)
{
    TDemoOptions options;
    options.playMusic = false;
    options.paceWithTimer = false;
    options.graphicsDriver = driver;
    return options;
}

bool TDemo::Startup(const TDemoOptions& options, std::string& error)
{
    std::string reason;
    try {
        TTileMap::tileImage = LoadImageFile(TILE_IMAGE_PATH, -1, &reason);
        if (!TTileMap::tileImage) return error = LoadFailure(TILE_IMAGE_PATH, reason), false;

        SetAppTitle("Vornitrax");
        TDraw2DDriver& driver = options.graphicsDriver ? *options.graphicsDriver : DefaultGLDriver();
        SetGraphicsDriver(driver, GRAPHICS_DEFAULT_FLAGS);
        if (options.playMusic) SetAudioDriver("Mixer Device");
        if (!OpenGraphics(FRAME_WIDTH, FRAME_HEIGHT, 0, 60, 0, &reason)) {
            const std::string size = std::to_string(FRAME_WIDTH) + " x " + std::to_string(FRAME_HEIGHT);
            return error = "cannot open the " + size + " OpenGL window: " + reason, false;
        }
        if (options.paceWithTimer) {
            frameTimer = TTimer::Create(FRAME_RATE);
            if (!frameTimer) return error = "cannot start the " + std::to_string(FRAME_RATE) + " Hz frame timer", false;
        }

        musicSample = options.music ? options.music : LoadAudioSample(MUSIC_PATH, &reason);
        if (!musicSample) return error = LoadFailure(MUSIC_PATH, reason), false;
        musicSound = LoadSound(musicSample, SOUND_LOOP);

        InitBands(*this);
        tileMap.Init(MAP_PATH, leftBands.amps, rightBands.amps);

        waveformImage = LoadImageFile(WAVEFORM_IMAGE_PATH, -1, &reason);
        if (!waveformImage) return error = LoadFailure(WAVEFORM_IMAGE_PATH, reason), false;

        maskScroller.Init(u"KYX#81*CRACKED*", 0, 10);
        maskScroller.DefineMovement(0.02f, 2.0f, 1.0f, 10);
        ownCredits = options.credits.empty() ? CreditsText() : options.credits;
        creditsScroller.Init(ownCredits, 554, 2);
        creditsScroller.DefineMovement(0.2f, 1.0f, 2.0f, 10);

        tileBackgroundImage = LoadImageFile(BACKGROUND_IMAGE_PATH, -1, &reason);
        if (!tileBackgroundImage) return error = LoadFailure(BACKGROUND_IMAGE_PATH, reason), false;

        beatClock = 0;
        if (musicSound) musicChannel = musicSound->Play();
        glEnable(GL_STENCIL_TEST);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}

int TDemo::PlayPosition() const
{
    if (const auto* channel = dynamic_cast<const TMixerChannel*>(musicChannel.get())) {
        return MixerChannelPosition(channel->mixHandle);
    }
    return 0;
}

int TDemo::HeardPosition()
{
    const THeardInput input = HeardInput();
    if (input.serial != heardSerial) {
        heardSerial = input.serial;
        const std::shared_ptr<const TAudioSample> source = input.sample ? input.sample : musicSample;
        leftBands.Init(source, 0, bandFrequencies, ANALYSIS_WINDOW);
        rightBands.Init(source, 1, bandFrequencies, ANALYSIS_WINDOW);
        // Another line is read from its start.
        creditsScroller.offset = 0;
        creditsScroller.foffset = 0.0f;
        creditsScroller.Init(input.credits.empty() ? ownCredits : input.credits, creditsScroller.y, creditsScroller.scale);
    }
    if (!input.sample) return PlayPosition();
    const int length = input.sample->length;
    return (input.position + length - ANALYSIS_WINDOW % length) % length;
}

void InitBands(TDemo& demo)
{
    demo.bandFrequencies = BuildBandFrequencies();
    demo.leftBands.Init(demo.musicSample, 0, demo.bandFrequencies, ANALYSIS_WINDOW);
    demo.rightBands.Init(demo.musicSample, 1, demo.bandFrequencies, ANALYSIS_WINDOW);
}

void AnalyseAt(TDemo& demo, int position)
{
    demo.leftBands.Update(position);
    demo.rightBands.Update(position);
    demo.beatClock = AdvanceBeatClock(demo.beatClock, demo.leftBands.peakamp, demo.rightBands.peakamp);
}

TFrameScene SceneOf(TDemo& demo, TFrameCache* cache)
{
    return TFrameScene{
        demo.maskScroller, demo.creditsScroller, demo.tileMap, *demo.waveformImage,
        *demo.tileBackgroundImage, demo.leftBands.sdata, demo.rightBands.sdata, demo.beatClock,
        cache};
}

void ComposeFrame(TDemo& demo)
{
    ComposeFrame(SceneOf(demo, &demo.frameCache));
}

void TDemo::Step(int position)
{
    AnalyseAt(*this, position);
    maskScroller.Update();
    creditsScroller.Update();
}

void TDemo::Frame(int position)
{
    Step(position);
    ComposeFrame(*this);
}

bool TDemo::Iterate()
{
    if (KeyDown(KEY_ESCAPE) || AppTerminate()) {
        if (musicChannel) musicChannel->Stop();
        return false;
    }
    const int position = HeardPosition();
    positionTrace.Note(position);
    Frame(position);
    if (frameTimer) {
        // A software renderer only starts on a frame when it is flushed: hand it over now, so
        // that it draws while this thread waits instead of after, in the flip.
        SubmitGraphics();
        frameTimer->Wait();
    }
    CurrentGraphicsDriver().Flip(0);
    return true;
}

void TDemo::Run()
{
    while (Iterate()) {
    }
}

void TDemo::SeekOnClock(long long n)
{
    for (long long i = 0; i < n; ++i) Step(ClockPlayPosition(i, *musicSample));
}

long long ClockPosition(long long n, int hertz)
{
    return n * hertz / FRAME_RATE;
}

int ClockPlayPosition(long long n, const TAudioSample& music)
{
    return static_cast<int>(ClockPosition(n, music.hertz) % music.length);
}
