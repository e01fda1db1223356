#pragma once
// The demo driver: every scene object, created once at start-up and kept until the process ends.

#include "analysis/freq_amps.h"
#include "demo/compositing.h"
#include "demo/position_trace.h"
#include "platform/audio/audio.h"
#include "platform/graphics/image.h"
#include "platform/system/timer.h"
#include "scroller/wavy_scrolling_text.h"
#include "tilelogo/tile_map.h"

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int BAND_COUNT = 44;
inline constexpr int ANALYSIS_WINDOW = 1024;
inline constexpr int FRAME_RATE = 50;

inline constexpr const char* TILE_IMAGE_PATH = "media/tile.png";
inline constexpr const char* MUSIC_PATH = "media\\Quillfen - kyx81.ogg";
inline constexpr const char* MAP_PATH = "media\\TARNWELL.txt";
inline constexpr const char* WAVEFORM_IMAGE_PATH = "media\\waveform.png";
inline constexpr const char* BACKGROUND_IMAGE_PATH = "media\\tile_bg.png";

class TDraw2DDriver;

struct TDemoOptions {
    // The live demo plays through "Mixer Device" and paces itself with the 50 Hz timer, unless
    // the display's frames pace it (a browser's); a headless capture keeps the silent output and
    // runs on a clock of its own.
    bool playMusic = true;
    bool paceWithTimer = true;
    // The OpenGL driver to draw with; none: the platform's own (DefaultGLDriver).
    TDraw2DDriver* graphicsDriver = nullptr;
    // Another music, decoded already (none: the demo loads its own), and another credits line
    // (empty: the demo's own).
    std::shared_ptr<TAudioSample> music;
    std::u16string credits;
    std::vector<std::filesystem::path> tracks;  // the viewer's own tracks, files only; empty: the demo's own music

    // Silent and on a clock of its own, drawing with driver: how the capture tool, the browser
    // check, the tests and the benchmarks start the demo.
    static TDemoOptions Headless(TDraw2DDriver* driver = nullptr);
};

class TDemo {
public:
    std::unique_ptr<TTimer> frameTimer;
    std::shared_ptr<TAudioSample> musicSample;
    std::shared_ptr<TSound> musicSound;
    std::array<int, BAND_COUNT> bandFrequencies{};
    TFreqAmps leftBands;
    TFreqAmps rightBands;
    TTileMap tileMap;
    std::shared_ptr<TImage> waveformImage;
    TWavyScrollingText maskScroller;
    TWavyScrollingText creditsScroller;
    std::shared_ptr<TImage> tileBackgroundImage;
    int beatClock = 0;
    std::shared_ptr<TChannel> musicChannel;
    TFrameCache frameCache;
    TPositionTrace positionTrace;
    // The credits line of the demo's own music, and the serial of the platform's heard input
    // (HeardInput) that the analysers and the credits follow.
    std::u16string ownCredits;
    int heardSerial = 0;

    // Runs the start-up steps in order, checking each; on failure error names the file or cause.
    bool Startup(const TDemoOptions& options, std::string& error);
    // The mixer's position of musicChannel, 0 when it is not a mixer channel.
    int PlayPosition() const;
    // The position to analyse in the live loop: PlayPosition, or where the platform hears a
    // source of its own in place of the music (a page's tracks, a microphone), the window of it
    // just heard. Whenever such a source starts, changes or ends, the analysers and the credits
    // move over to it, or back to the music.
    int HeardPosition();
    // One frame's work at a play position: Step, then the compositing.
    void Frame(int position);
    // The part of a frame that later frames depend on: analysis, clock, scrollers. Run alone, it
    // moves the scene one frame on without drawing, which is how a capture skips ahead.
    void Step(int position);
    // One iteration of the live loop: the end test, then, unless it ended the loop, a frame at the
    // play position, the wait for the timer's tick (when it paces) and the flip. False once the
    // loop has ended and the music stopped.
    bool Iterate();
    // The live loop, iteration after iteration, until Escape is held or the window is asked to close.
    void Run();
    // Moves the scene to frame n of the demo's own clock without drawing: frames 0 ... n - 1 are
    // stepped at their positions on it, so that the next frame drawn is the one a run from the
    // start would draw there.
    void SeekOnClock(long long n);
};

// The demo's own clock, on which a capture runs it: frame n is floor(n * hertz / FRAME_RATE)
// frames of the music from its start.
long long ClockPosition(long long n, int hertz);
// The play position of frame n on that clock, brought into the music (the analysers read it
// modulo the length anyway) so that long runs never overflow 32 bits.
int ClockPlayPosition(long long n, const TAudioSample& music);

// The 44 band centre frequencies 50, 70, ..., 910 Hz.
std::array<int, BAND_COUNT> BuildBandFrequencies();
// The credits line, its 13 pieces joined.
std::u16string CreditsText();
// The credits line beside another music than the demo's own: the same pieces, but the track
// named where the demo's composer is, and nothing said of how the track was made.
std::u16string CreditsTextFor(std::u16string_view track);
// Both band analysers on the demo's music.
void InitBands(TDemo& demo);
// The music's share of a Step: both analysers at the play position, then the beat clock.
void AnalyseAt(TDemo& demo, int position);
// The demo's own scene objects as the compositing draws them, with that cache (nullptr: none).
TFrameScene SceneOf(TDemo& demo, TFrameCache* cache);
// The frame compositing over the demo's own scene objects.
void ComposeFrame(TDemo& demo);
// beatClock plus the whole part of (sqrt(L^2 + R^2))^3 * 100.
int AdvanceBeatClock(int beatClock, float left, float right);
